#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer with AddressSanitizer and UBSan, Debian's clang) in their
# own build folder and runs them one after the other on their seed corpora in tests/fuzz/corpus.
#   scripts/fuzz.sh [seconds] [target ...]
# The seconds (default 45) are shared out evenly between the targets run (each gets at least
# one). Targets: state-reader, preset-file, favourites, ui-settings (the readers on their own,
# fast) and state (setStateInformation of a whole processor, slow but deep); default all five.
#   scripts/fuzz.sh 600 preset-file      ten minutes on the preset file reader alone
# Environment: DRUMVANE_FUZZ_BUILD_DIR (default build-fuzz), DRUMVANE_FUZZ_JOBS (default nproc).
# A crash, a hang or a broken rule leaves its input in the build folder's fuzz-artifacts/ and
# makes the script fail.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${DRUMVANE_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-45}"
shift || true
jobs="${DRUMVANE_FUZZ_JOBS:-$(nproc)}"

all_targets=(state-reader preset-file favourites ui-settings state)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")

# target name -> program, corpus folder, dictionary (may be empty), longest input. The settings
# reader takes inputs long enough to hold nesting that would overflow the parser's stack.
describe() {
    case "$1" in
        state-reader) echo "DrumvaneVoveStateReaderFuzzer state state.dict 16384" ;;
        preset-file)  echo "DrumvaneVovePresetFileFuzzer preset preset.dict 16384" ;;
        favourites)   echo "DrumvaneVoveFavouritesFuzzer favourites - 16384" ;;
        ui-settings)  echo "DrumvaneVoveUiSettingsFuzzer ui-settings - 65536" ;;
        state)        echo "DrumvaneVoveStateFuzzer state state.dict 16384" ;;
        *) echo "unknown fuzz target '$1' (known: ${all_targets[*]})" >&2; return 1 ;;
    esac
}

programs=()
for t in "${targets[@]}"; do
    read -r program _ _ _ < <(describe "$t")
    programs+=("$program")
done

bash "$here/scripts/install-deps.sh"

cmake -S "$here" -B "$build" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DDRUMVANE_BUILD_FUZZERS=ON -DDRUMVANE_BUILD_TESTS=OFF
cmake --build "$build" --target "${programs[@]}" --parallel "$jobs"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/fuzz-artifacts"

share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1

for t in "${targets[@]}"; do
    read -r program corpus dict max_len < <(describe "$t")
    echo "== fuzzing $t for ${share} s"
    mkdir -p "$work/$t"
    dict_option=()
    [ "$dict" = "-" ] || dict_option=(-dict="$here/tests/fuzz/$dict")

    # New inputs go to the first (scratch) corpus folder; the seeds in the repository are only
    # read. The targets that touch files point HOME at a temporary folder of their own, below
    # TMPDIR.
    TMPDIR="$work" \
    ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}" \
    "$build/tests/fuzz/$program" \
        -max_total_time="$share" \
        -max_len="$max_len" \
        -timeout=10 \
        -rss_limit_mb=4096 \
        -print_final_stats=1 \
        "${dict_option[@]}" \
        -artifact_prefix="$build/fuzz-artifacts/$t-" \
        "$work/$t" "$here/tests/fuzz/corpus/$corpus"
done
