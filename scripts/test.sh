#!/usr/bin/env bash
# Builds the plug-in, its tests, the test host and the benchmark, fuzzes the host-state reader
# briefly, then runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRUMVANE_BUILD_DIR:-$here/build}"

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDRUMVANE_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)"

# A malformed host state must never crash a host: a short libFuzzer run on the state reader.
bash "$here/scripts/fuzz.sh" "${DRUMVANE_FUZZ_SECONDS:-45}"

cd "$build"
ctest --output-on-failure --timeout 600 -j "$(nproc)"
