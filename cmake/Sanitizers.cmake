# AddressSanitizer and UndefinedBehaviorSanitizer build (DRUMVANE_SANITIZE=ON), in a build folder
# of its own (see scripts/sanitize.sh). Everything, JUCE included, is instrumented, so that the
# unit and host tests see out-of-bounds accesses and undefined behaviour in the framework's code
# as well as ours. Included before JUCE so the flags reach its modules; juceaide is built by
# JUCE's own sub-build and stays uninstrumented. Undefined behaviour stops the program, so a
# test that meets it fails.
set(DRUMVANE_SANITIZERS "address,undefined")

add_compile_options(
    -fsanitize=${DRUMVANE_SANITIZERS}
    -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
add_link_options(-fsanitize=${DRUMVANE_SANITIZERS})
