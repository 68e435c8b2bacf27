# libFuzzer build (DRUMVANE_BUILD_FUZZERS=ON): clang only, in a build folder of its own.
# Everything, JUCE included, is compiled with coverage and AddressSanitizer/UBSan so that the
# fuzzer sees into the framework's parsers too. Included before JUCE so the flags reach its
# modules; juceaide is built by JUCE's own sub-build and stays uninstrumented.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DRUMVANE_BUILD_FUZZERS needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ "
                        "-DCMAKE_C_COMPILER=clang (see scripts/fuzz.sh)")
endif()

set(DRUMVANE_FUZZ_SANITIZERS "address,undefined")

add_compile_options(
    -fsanitize=fuzzer-no-link,${DRUMVANE_FUZZ_SANITIZERS}
    -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer
    -gline-tables-only)
add_link_options(-fsanitize=${DRUMVANE_FUZZ_SANITIZERS})
