#!/usr/bin/env bash
# Builds the host-state fuzzer (libFuzzer with AddressSanitizer and UBSan, Debian's clang) in its
# own build folder and runs it for a while on the seed corpus in tests/fuzz/corpus.
#   scripts/fuzz.sh [seconds]        default 45 seconds
# Environment: DRUMVANE_FUZZ_BUILD_DIR (default build-fuzz), DRUMVANE_FUZZ_JOBS (default nproc).
# A crash leaves its input in the build folder's fuzz-artifacts/ and makes the script fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRUMVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-45}"
jobs="${DRUMVANE_FUZZ_JOBS:-$(nproc)}"

bash "$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DDRUMVANE_BUILD_FUZZERS=ON -DDRUMVANE_BUILD_TESTS=OFF
cmake --build "$build" --target DrumvaneVoveStateFuzzer --parallel "$jobs"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$build/fuzz-artifacts"

# New inputs go to the first (scratch) corpus folder; the seeds in the repository are only read.
# The fuzzer points HOME at a temporary folder of its own, below TMPDIR.
TMPDIR="$work" \
ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}" \
UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
"$build/tests/fuzz/DrumvaneVoveStateFuzzer" \
    -max_total_time="$seconds" \
    -max_len=16384 \
    -timeout=10 \
    -rss_limit_mb=4096 \
    -print_final_stats=1 \
    -dict="$here/tests/fuzz/state.dict" \
    -artifact_prefix="$build/fuzz-artifacts/" \
    "$work/corpus" "$here/tests/fuzz/corpus"
