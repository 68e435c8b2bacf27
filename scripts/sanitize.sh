#!/usr/bin/env bash
# Builds the unit tests and the host tests (with the plug-in bundle they load) with
# AddressSanitizer and UndefinedBehaviorSanitizer in their own build folder, then runs them.
# On demand only: the instrumented build of the framework takes a while, and the tests run two
# to three times slower than in the normal build.
#   scripts/sanitize.sh [ctest arguments ...]     e.g. scripts/sanitize.sh -R Preset
# Environment: DRUMVANE_SANITIZE_BUILD_DIR (default build-asan), DRUMVANE_SANITIZE_JOBS
# (default nproc).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRUMVANE_SANITIZE_BUILD_DIR:-$here/build-asan}"
jobs="${DRUMVANE_SANITIZE_JOBS:-$(nproc)}"

bash "$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDRUMVANE_SANITIZE=ON -DDRUMVANE_BUILD_TESTS=ON
cmake --build "$build" --target DrumvaneVoveTests DrumvaneVoveHostTests --parallel "$jobs"

# Leaks are reported too (LeakSanitizer, when each test program ends).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# Suites this script does not build (the web view suite) stand in ctest as "..._NOT_BUILT".
cd "$build"
ctest --output-on-failure --timeout 1200 -j "$jobs" -E "_NOT_BUILT$" "$@"
