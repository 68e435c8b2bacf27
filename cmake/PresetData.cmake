# The factory preset documents, compiled into the plug-in as named read-only resources.
# Listed in catalogue order: the generated identifier and file-name lists keep this order, and the
# factory catalogue walks them as they stand.
set(DRUMVANE_PRESET_FILES
    "Basic Rumble on Short Kick.preset"
    "Bassline Deep Bass.preset"
    "Bassline Noise Based.preset"
    "Behind The Wall.preset"
    "Dirty Comb.preset"
    "Five Kings.preset"
    "Kick Boost.preset"
    "Kick Push Long.preset"
    "Kick Push.preset"
    "Kick Rumble Backbone.preset"
    "Kick Rumble Boomy.preset"
    "Kick Rumble Classic.preset"
    "Kick Rumble Comb Filter.preset"
    "Kick Rumble Deep 2.preset"
    "Kick Rumble E1 Boom.preset"
    "Kick Rumble Essential.preset"
    "Kick Rumble Even In.preset"
    "Kick Rumble Gallop Bloom.preset"
    "Kick Rumble Gentle Noise.preset"
    "Kick Rumble Grain.preset"
    "Kick Rumble Grained.preset"
    "Kick Rumble Konter.preset"
    "Kick Rumble Let It Boom.preset"
    "Kick Rumble Long Sustain.preset"
    "Kick Rumble Loudy.preset"
    "Kick Rumble Massive.preset"
    "Kick Rumble Mid Range Overkill.preset"
    "Kick Rumble Noise Groove.preset"
    "Kick Rumble Overdriven.preset"
    "Kick Rumble Pump.preset"
    "Kick Rumble Scheppern.preset"
    "Kick Rumble Schwung.preset"
    "Kick Rumble Snappy.preset"
    "Kick Rumble Stompy.preset"
    "Kick Rumble Sustained.preset"
    "Kick Rumble Throbbing.preset"
    "Kick Rumble Tomb Grain.preset"
    "Kick Rumble Underwater.preset"
    "Kick Rumble Very Deep.preset"
    "LTMod.preset"
    "Modal Resonance.preset"
    "Resonant.preset"
    "Rubble Noise.preset"
    "Upside Sweep.preset"
    "Wall Verb.preset"
    "Wall Wall.preset")

list(TRANSFORM DRUMVANE_PRESET_FILES PREPEND "${CMAKE_SOURCE_DIR}/presets/")

juce_add_binary_data(DrumvaneVovePresetData
    NAMESPACE FactoryPresetBinaryData
    HEADER_NAME FactoryPresetBinaryData.h
    SOURCES ${DRUMVANE_PRESET_FILES})

target_link_libraries(DrumvaneVove PRIVATE DrumvaneVovePresetData)
