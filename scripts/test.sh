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
if [ -z "${DISPLAY:-}" ]; then
    display_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$display_file"' EXIT
    for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
    export DISPLAY=":$(tr -d '[:space:]' < "$display_file")"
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
