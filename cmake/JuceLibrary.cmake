# SPDX-License-Identifier: GPL-3.0-or-later
# The JUCE modules are compiled once into one static library that the
# program, the tests and the tools all link.
add_library(pelloran_juce STATIC)
target_link_libraries(pelloran_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_devices
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags
        PNG::PNG JPEG::JPEG ZLIB::ZLIB)
target_compile_definitions(pelloran_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
    INTERFACE
        $<TARGET_PROPERTY:pelloran_juce,COMPILE_DEFINITIONS>)
# MIDI is all the programs use of the audio device module. On Windows its MIDI
# classes need none of the audio back ends, which MinGW would keep in the
# executable (below): 76 KB of Pelloran.exe.
if(WIN32)
    target_compile_definitions(pelloran_juce PUBLIC JUCE_WASAPI=0 JUCE_DIRECTSOUND=0 JUCE_ASIO=0)
endif()
target_include_directories(pelloran_juce
    INTERFACE $<TARGET_PROPERTY:pelloran_juce,INCLUDE_DIRECTORIES>)
set_target_properties(pelloran_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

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
    target_link_options(pelloran_juce INTERFACE -Wl,--gc-sections)
endif()

# The framework's SHA-256 (juce_cryptography) for pelloran-cli's image digests, in a
# library of its own: added to the one above, it would change the flags of every
# framework object and rebuild them all. Same source natively and with MinGW.
add_library(pelloran_hashing STATIC ${JUCE_MODULES_DIR}/juce_cryptography/juce_cryptography.cpp)
target_link_libraries(pelloran_hashing PUBLIC pelloran_juce)
target_include_directories(pelloran_hashing SYSTEM PUBLIC ${JUCE_MODULES_DIR})
set_target_properties(pelloran_hashing PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
