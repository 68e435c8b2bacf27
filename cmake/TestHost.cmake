# drumvane_add_test_host(target source...): a console program that loads the built VST3 bundle
# from disk the way a host does (JUCE's own VST3 hosting, no web browser of its own), with the
# host helpers of tests/host. Every such program (the host suite and the editor cost benchmark)
# links one static build of that JUCE configuration, so the framework is compiled for them once.

if(NOT TARGET DrumvaneVoveHostJuce)
    add_library(DrumvaneVoveHostJuce STATIC)
    # Most hosts link Xlib and keep it for their life. Loaded only through the framework's own
    # dlopen, it is let go at shut-down with its global state still allocated, which the
    # sanitizer build's leak checker reports as lost. (Without the sanitizer the linker keeps
    # only the libraries a program calls, and the framework's dlopen is all there is, as in a
    # host that does not link it.)
    find_package(X11 REQUIRED)
    # Built with the project's warning flags, as the plug-in and the unit tests are; the
    # programs built on it take them too.
    target_link_libraries(DrumvaneVoveHostJuce
        PRIVATE juce::juce_audio_processors
        PUBLIC  juce::juce_recommended_config_flags juce::juce_recommended_warning_flags
                ${CMAKE_DL_LIBS} X11::X11)
    target_compile_definitions(DrumvaneVoveHostJuce PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_PLUGINHOST_VST3=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=0)
    # The programs see the framework's headers and module settings as the library was built.
    target_compile_definitions(DrumvaneVoveHostJuce INTERFACE
        $<TARGET_PROPERTY:DrumvaneVoveHostJuce,COMPILE_DEFINITIONS>)
    target_include_directories(DrumvaneVoveHostJuce INTERFACE
        $<TARGET_PROPERTY:DrumvaneVoveHostJuce,INCLUDE_DIRECTORIES>)
endif()

function(drumvane_add_test_host target)
    juce_add_console_app(${target} PRODUCT_NAME "${target}")
    target_sources(${target} PRIVATE ${ARGN})
    target_include_directories(${target} PRIVATE
        "${CMAKE_SOURCE_DIR}/tests/host"
        "${CMAKE_SOURCE_DIR}/tests/common"
        "${DRUMVANE_JUCE_DIR}/modules/juce_audio_processors/format_types/VST3_SDK")
    target_compile_definitions(${target} PRIVATE
        DRUMVANE_VST3_BUNDLE="${CMAKE_BINARY_DIR}/DrumvaneVove_artefacts/$<CONFIG>/VST3/Drumvane Vove.vst3")
    target_link_libraries(${target} PRIVATE DrumvaneVoveHostJuce)
    add_dependencies(${target} DrumvaneVove_VST3)
endfunction()
