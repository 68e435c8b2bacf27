# drumvane_link_shared_code(target): lets an executable use the plug-in's classes by linking the
# shared-code library built by juce_add_plugin, with its JUCE headers and configuration, without
# compiling the JUCE modules a second time.
function(drumvane_link_shared_code target)
    target_link_libraries(${target} PRIVATE DrumvaneVove)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:DrumvaneVove,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:DrumvaneVove,COMPILE_DEFINITIONS>)
    target_compile_options(${target} PRIVATE
        $<TARGET_PROPERTY:DrumvaneVove,COMPILE_OPTIONS>)
    # The modules' own link dependencies come along through the static library's link interface.
endfunction()
