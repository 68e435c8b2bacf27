#!/usr/bin/env bash
# Builds the unit tests and the host tests (with the plug-in bundle they load) with
# AddressSanitizer and UndefinedBehaviorSanitizer in their own build folder, then runs them.
# On demand only: the instrumented build of the framework takes a while, and the tests run two
# to three times slower than in the normal build.
#   scripts/sanitize.sh [ctest arguments ...]     e.g. scripts/sanitize.sh -R Preset
# After the tests, the host suite's editor open/close loop runs again with a few hundred sessions,
# on a bare X server and under a window manager, and so does its loop of instances deleted inside
# a host message (under the window manager).
# Environment: DRUMVANE_SANITIZE_BUILD_DIR (default build-asan), DRUMVANE_SANITIZE_JOBS
# (default nproc), DRUMVANE_SANITIZE_EDITOR_SESSIONS (default 300; 0 skips the long loop).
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
# The runtime's __tls_get_addr interceptor (GCC 12's, as up to GCC 13 and LLVM 16) takes any
# dynamic TLS block that the allocator happens to place 16 bytes into a page for one of glibc
# 2.19's, and reads the two words before it as the block's start and size: the leak check then
# scans a range such as 0x91c-0x800001a1e and its tracer dies of SIGSEGV ("Tracer caught signal
# 11", "LeakSanitizer has encountered a fatal error") as the program ends, leak or none. Where a
# block lands changes with every allocation before it, so it comes and goes with unrelated
# changes. Without the interceptor the leak check still scans each thread's static TLS, and from
# there the thread's DTV and its dynamic TLS blocks, which glibc (2.25 and later) allocates
# through the sanitizer's malloc from the loader; those count as reachable besides
# (use_ld_allocations). So nothing held in TLS is reported, and real leaks still are.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# The editor's host tests need an X display; where there is none, a private Xvfb serves them.
source "$here/scripts/displays.sh"
if [ -z "${DISPLAY:-}" ]; then
    start_xvfb DISPLAY
    export DISPLAY
fi

# The host suite's cases under a reparenting window manager run here too, as in scripts/test.sh;
# without DRUMVANE_WM_DISPLAY they would only be reported as skipped.
if [ -z "${DRUMVANE_WM_DISPLAY:-}" ]; then
    start_xvfb DRUMVANE_WM_DISPLAY
    start_window_manager "$DRUMVANE_WM_DISPLAY"
    export DRUMVANE_WM_DISPLAY
fi

# Suites this script does not build (the web view suite) stand in ctest as "..._NOT_BUILT".
cd "$build"
ctest --output-on-failure --timeout 1200 -j "$jobs" -E "_NOT_BUILT$" "$@"

# Many editor sessions in a JUCE host: a bare X server, then one run by a window manager.
sessions="${DRUMVANE_SANITIZE_EDITOR_SESSIONS:-300}"
if [ "$sessions" -gt 0 ]; then
    host_tests="$build/tests/DrumvaneVoveHostTests_artefacts/RelWithDebInfo/DrumvaneVoveHostTests"
    loop=(--gtest_filter='EditorHost.ManySessionsInAHostLoopEndCleanly')
    DRUMVANE_EDITOR_SESSIONS="$sessions" "$host_tests" "${loop[@]}"

    DISPLAY="$DRUMVANE_WM_DISPLAY" DRUMVANE_EDITOR_SESSIONS="$sessions" "$host_tests" "${loop[@]}"
    DISPLAY="$DRUMVANE_WM_DISPLAY" DRUMVANE_EDITOR_SESSIONS="$sessions" "$host_tests" \
        --gtest_filter='EditorHost.InstancesDeletedInsideAMessageEndCleanly'
fi
