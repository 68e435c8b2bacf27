# The plug-in: one shared-code library (DrumvaneVove) that the VST3 wrapper and the tests link.
juce_add_plugin(DrumvaneVove
    COMPANY_NAME "OBRUN"
    PRODUCT_NAME "Drumvane Vove"
    VERSION 1.0.3
    PLUGIN_MANUFACTURER_CODE Obrn
    PLUGIN_CODE DrvL
    FORMATS VST3
    VST3_CATEGORIES Fx
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_WEB_BROWSER TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_AUTO_MANIFEST TRUE)

file(GLOB_RECURSE DRUMVANE_SOURCES CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/Source/*.cpp"
    "${CMAKE_SOURCE_DIR}/Source/*.h"
    "${CMAKE_SOURCE_DIR}/presetkit/*.cpp"
    "${CMAKE_SOURCE_DIR}/presetkit/*.h"
    "${CMAKE_SOURCE_DIR}/shared/*.cpp"
    "${CMAKE_SOURCE_DIR}/shared/*.h")

target_sources(DrumvaneVove PRIVATE ${DRUMVANE_SOURCES})

target_include_directories(DrumvaneVove PUBLIC
    "${CMAKE_SOURCE_DIR}/Source"
    "${CMAKE_SOURCE_DIR}/Source/editor"
    "${CMAKE_SOURCE_DIR}/Source/editor/bridge"
    "${CMAKE_SOURCE_DIR}/Source/editor/platform"
    "${CMAKE_SOURCE_DIR}/Source/editor/web"
    "${CMAKE_SOURCE_DIR}/Source/modules/rumble"
    "${CMAKE_SOURCE_DIR}/Source/modules/kickstrip"
    "${CMAKE_SOURCE_DIR}/presetkit"
    "${CMAKE_SOURCE_DIR}/shared")

target_compile_definitions(DrumvaneVove PUBLIC
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_MODAL_LOOPS_PERMITTED=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    DRUMVANE_VERSION_STRING="${PROJECT_VERSION}")

# Modules are linked privately so that JUCE is compiled once, into this library; the tests
# borrow its include paths and definitions (cmake/SharedCode.cmake) instead of recompiling it.
target_link_libraries(DrumvaneVove
    PRIVATE
        juce::juce_audio_processors
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        PkgConfig::DRUMVANE_SYSTEM_CODECS
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

include(PresetData)
include(WebData)
