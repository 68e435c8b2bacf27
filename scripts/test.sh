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
source "$here/scripts/displays.sh"

if [ -z "${DISPLAY:-}" ]; then
    start_xvfb DISPLAY
    export DISPLAY
fi

# Every Linux desktop runs a reparenting window manager, which puts a frame of its own around the
# host's window; the keyboard hand-back and the host's editor loop run once more under one
# (openbox, on a second private Xvfb, so that the other tests keep their bare display).
if [ -z "${DRUMVANE_WM_DISPLAY:-}" ]; then
    start_xvfb DRUMVANE_WM_DISPLAY
    start_window_manager "$DRUMVANE_WM_DISPLAY"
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
    # A file may take long: the long-session case plays minutes on the page clock.
    node_flags=(--test-concurrency=2 --test-timeout=1200000)
fi
DRUMVANE_WEB_ARTIFACTS="$build/web-artifacts" node --test "${node_flags[@]}" ./*.test.mjs
