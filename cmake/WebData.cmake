# The web page, compiled into the plug-in as named read-only resources: every file in webui/ plus
# the framework's own front-end files, taken from the JUCE tree this build uses so that the page
# always speaks that JUCE's bridge protocol. They are copied into the build folder, never into
# the repository.
set(DRUMVANE_JUCE_FRONTEND_DIR "${DRUMVANE_JUCE_DIR}/modules/juce_gui_extra/native/javascript")
set(DRUMVANE_WEB_FRAMEWORK_DIR "${CMAKE_BINARY_DIR}/webui-framework")

# The bridge module ships as index.js; the page imports it as "./juce.js".
configure_file("${DRUMVANE_JUCE_FRONTEND_DIR}/index.js"
               "${DRUMVANE_WEB_FRAMEWORK_DIR}/juce.js" COPYONLY)
configure_file("${DRUMVANE_JUCE_FRONTEND_DIR}/check_native_interop.js"
               "${DRUMVANE_WEB_FRAMEWORK_DIR}/check_native_interop.js" COPYONLY)

file(GLOB DRUMVANE_WEBUI_FOUND CONFIGURE_DEPENDS LIST_DIRECTORIES false "${CMAKE_SOURCE_DIR}/webui/*")
list(FILTER DRUMVANE_WEBUI_FOUND EXCLUDE REGEX "/[.][^/]*$")   # editor swap files and the like
list(SORT DRUMVANE_WEBUI_FOUND)

# The page's files in their usual order; anything else the folder holds follows in name order.
set(DRUMVANE_WEB_FILE_ORDER
    index.html kit.css kit.js styles.css main.js engineviz.js mascot.js presets.css presets.js
    filterviz.js frames.js keyfocus.js juce.js check_native_interop.js obrun-logo.svg)

set(DRUMVANE_WEB_FILES "")

foreach(name IN LISTS DRUMVANE_WEB_FILE_ORDER)
    if(name STREQUAL "juce.js" OR name STREQUAL "check_native_interop.js")
        list(APPEND DRUMVANE_WEB_FILES "${DRUMVANE_WEB_FRAMEWORK_DIR}/${name}")
    elseif(EXISTS "${CMAKE_SOURCE_DIR}/webui/${name}")
        list(APPEND DRUMVANE_WEB_FILES "${CMAKE_SOURCE_DIR}/webui/${name}")
        list(REMOVE_ITEM DRUMVANE_WEBUI_FOUND "${CMAKE_SOURCE_DIR}/webui/${name}")
    endif()
endforeach()

foreach(path IN LISTS DRUMVANE_WEBUI_FOUND)
    get_filename_component(name "${path}" NAME)

    if(name STREQUAL "juce.js" OR name STREQUAL "check_native_interop.js")
        message(WARNING "webui/${name} is ignored: the framework's own copy is served under that name")
    else()
        list(APPEND DRUMVANE_WEB_FILES "${path}")
    endif()
endforeach()

juce_add_binary_data(DrumvaneVoveWebData
    NAMESPACE WebBinaryData
    HEADER_NAME WebBinaryData.h
    SOURCES ${DRUMVANE_WEB_FILES})

target_link_libraries(DrumvaneVove PRIVATE DrumvaneVoveWebData)
