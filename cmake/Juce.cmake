# JUCE comes from Debian's source package, unpacked by scripts/install-deps.sh.
set(DRUMVANE_JUCE_DIR "${CMAKE_SOURCE_DIR}/.deps/juce" CACHE PATH "JUCE 8 source tree")

if(NOT EXISTS "${DRUMVANE_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found in ${DRUMVANE_JUCE_DIR}: run scripts/install-deps.sh first")
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_subdirectory("${DRUMVANE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

# Debian's JUCE links the system's codecs rather than its bundled copies.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DRUMVANE_SYSTEM_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
