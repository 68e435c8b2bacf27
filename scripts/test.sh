#!/usr/bin/env bash
# Builds the plug-in, its tests, the test host and the benchmark, fuzzes the readers of outside
# input briefly, then runs every test. (The sanitizer build of the tests is on demand:
# scripts/sanitize.sh.)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRUMVANE_BUILD_DIR:-$here/build}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRUMVANE_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"

# A malformed host state or a damaged file in the presets folder must never stop or crash a
# host: a short libFuzzer run on each reader, DRUMVANE_FUZZ_SECONDS in all.
bash "$here/scripts/fuzz.sh" "${DRUMVANE_FUZZ_SECONDS:-45}"

# The editor's web view and host window tests need an X display; where there is none (CI), a
# private Xvfb serves them for this run. Unit tests never use it.
started_pids=()
display_files=()
cleanup() {
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -f "${display_files[@]}"
}
trap cleanup EXIT

# start_xvfb VARIABLE: starts a private Xvfb and stores its display name (":N") in VARIABLE.
start_xvfb() {
    local file
    file="$(mktemp)"
    display_files+=("$file")
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$file" 2>/dev/null &
    started_pids+=($!)
    for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
    [ -s "$file" ] || { echo "test: Xvfb did not start" >&2; exit 1; }
    printf -v "$1" ':%s' "$(tr -d '[:space:]' < "$file")"
}

if [ -z "${DISPLAY:-}" ]; then
    start_xvfb DISPLAY
    export DISPLAY
fi

# Every Linux desktop runs a reparenting window manager, which puts a frame of its own around the
# host's window; the keyboard hand-back test runs once more under one (openbox, on a second
# private Xvfb, so that the other tests keep their bare display). See tests/webview/CMakeLists.txt.
if [ -z "${DRUMVANE_WM_DISPLAY:-}" ]; then
    start_xvfb DRUMVANE_WM_DISPLAY
    DISPLAY="$DRUMVANE_WM_DISPLAY" openbox --sm-disable >/dev/null 2>&1 &
    started_pids+=($!)
    # openbox is managing once it has named itself on the root window.
    wm_up=no
    for _ in $(seq 100); do
        if DISPLAY="$DRUMVANE_WM_DISPLAY" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            wm_up=yes
            break
        fi
        sleep 0.1
    done
    [ "$wm_up" = yes ] || { echo "test: openbox did not start" >&2; exit 1; }
    export DRUMVANE_WM_DISPLAY
fi

cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"

# The web page in headless Chromium (Debian's binary), driven by playwright-core from the lock file.
cd "$here/tests/web"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
# Debian 12's own node (18) runs the files without the newer runner's concurrency and timeout flags.
node_flags=()
if [ "$(node -p 'process.versions.node.split(".")[0]')" -ge 20 ]; then
    node_flags=(--test-concurrency=2 --test-timeout=300000)
fi
DRUMVANE_WEB_ARTIFACTS="$build/web-artifacts" node --test "${node_flags[@]}" ./*.test.mjs
