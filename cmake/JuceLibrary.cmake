# SPDX-License-Identifier: GPL-3.0-or-later
# The JUCE modules are compiled once, into two static libraries that the programs,
# the tests and the tools link:
#   pelloran_juce_core  core, events, audio basics and audio devices: all that the
#                       transfer layer and the command-line program may use;
#   pelloran_juce_gui   data structures, graphics and GUI basics, on top of it.
# pelloran_juce_core hands its users an include root that holds its own modules and
# nothing else, so a GUI header included below the GUI layer does not compile, and
# a GUI symbol used there does not link.

# Compiles each module's own sources into `target` with the module's definitions and
# system libraries, but not the modules it builds on: another target brings those.
function(pelloran_compile_juce_modules target)
    foreach(module ${ARGN})
        get_target_property(_sources ${module} INTERFACE_SOURCES)
        get_target_property(_libraries ${module} INTERFACE_LINK_LIBRARIES)
        target_sources(${target} PRIVATE ${_sources})
        # As a generator expression: the module's own definitions hold expressions with lists.
        target_compile_definitions(${target} PUBLIC $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
        foreach(library ${_libraries})
            if(NOT library MATCHES "^(juce::)?juce_[a-z_0-9]+$" OR library STREQUAL "juce::juce_atomic_wrapper")
                target_link_libraries(${target} PUBLIC ${library})
            endif()
        endforeach()
    endforeach()
endfunction()

set(_juce_definitions
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)
# MIDI is all the programs use of the audio device module. On Windows its MIDI
# classes need none of the audio back ends, which MinGW would keep in the
# executable (below): 76 KB of Pelloran.exe.
if(WIN32)
    list(APPEND _juce_definitions JUCE_WASAPI=0 JUCE_DIRECTSOUND=0 JUCE_ASIO=0)
endif()

# The lower layers' include root: links to their four modules only.
set(PELLORAN_JUCE_CORE_ROOT ${CMAKE_BINARY_DIR}/juce-core-modules)
file(MAKE_DIRECTORY ${PELLORAN_JUCE_CORE_ROOT})
foreach(module juce_core juce_events juce_audio_basics juce_audio_devices)
    file(CREATE_LINK ${JUCE_MODULES_DIR}/${module} ${PELLORAN_JUCE_CORE_ROOT}/${module} SYMBOLIC)
endforeach()

# The framework's core keeps its compile date (__DATE__, __TIME__), which the compilers
# take from SOURCE_DATE_EPOCH (scripts/source-date.sh). Named on its command line, the
# date makes a tree configured at another commit compile that file again.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set_property(SOURCE ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp APPEND PROPERTY
        COMPILE_DEFINITIONS PELLORAN_SOURCE_DATE_EPOCH=$ENV{SOURCE_DATE_EPOCH})
endif()
add_library(pelloran_juce_core STATIC)
pelloran_compile_juce_modules(pelloran_juce_core juce_core juce_events juce_audio_basics juce_audio_devices)
target_link_libraries(pelloran_juce_core PUBLIC
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
target_compile_definitions(pelloran_juce_core PUBLIC ${_juce_definitions})
target_include_directories(pelloran_juce_core
    PRIVATE ${JUCE_MODULES_DIR}
    INTERFACE ${PELLORAN_JUCE_CORE_ROOT})

add_library(pelloran_juce_gui STATIC)
pelloran_compile_juce_modules(pelloran_juce_gui juce_data_structures juce_graphics juce_gui_basics)
target_link_libraries(pelloran_juce_gui PUBLIC pelloran_juce_core PNG::PNG JPEG::JPEG ZLIB::ZLIB)
target_include_directories(pelloran_juce_gui PUBLIC ${JUCE_MODULES_DIR})

set_target_properties(pelloran_juce_core pelloran_juce_gui PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# The whole framework as the window programs use it.
add_library(pelloran_juce INTERFACE)
target_link_libraries(pelloran_juce INTERFACE pelloran_juce_gui)

# Of the two audio modules the program uses the MIDI classes alone. Compiled into
# one section a function, the rest of those modules (about half a megabyte of
# audio sources, synthesisers, devices) is dropped at link time. Release builds
# with GNU ld, natively and with MinGW; the sanitizer and fuzzer builds stay as
# they are. MinGW's 64-bit linker keeps every function that has unwind data
# (.pdata), so there the modules' code stays and only unused data and library
# parts go (about 100 KB of Pelloran.exe).
if((CMAKE_SYSTEM_NAME STREQUAL "Linux" OR (WIN32 AND MINGW)) AND NOT PELLORAN_SANITIZE AND NOT PELLORAN_FUZZ)
    set(_audio_module_options -ffunction-sections -fdata-sections)
    if(MINGW)
        # What MinGW keeps of them is made small instead (130 KB of Pelloran.exe):
        # their MIDI code is never hot.
        list(APPEND _audio_module_options -Os)
    endif()
    set_source_files_properties(
        ${JUCE_MODULES_DIR}/juce_audio_basics/juce_audio_basics.cpp
        ${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
        PROPERTIES COMPILE_OPTIONS "${_audio_module_options}")
    target_link_options(pelloran_juce_core INTERFACE -Wl,--gc-sections)
endif()
