# SPDX-License-Identifier: GPL-3.0-or-later
# JUCE looks up its system libraries with pkg-config but does not require
# them, so a missing -dev package would only show up as a compile error deep
# inside the framework. Check them here and say which package to install.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    find_package(PkgConfig REQUIRED)
    set(_pelloran_pkgs
        "x11:libx11-dev" "xext:libxext-dev" "xinerama:libxinerama-dev"
        "xrandr:libxrandr-dev" "xcursor:libxcursor-dev" "freetype2:libfreetype-dev"
        "fontconfig:libfontconfig1-dev" "alsa:libasound2-dev")
    set(_pelloran_missing "")
    foreach(_entry IN LISTS _pelloran_pkgs)
        string(REPLACE ":" ";" _pair "${_entry}")
        list(GET _pair 0 _module)
        list(GET _pair 1 _package)
        pkg_check_modules(PELLORAN_PC_${_module} QUIET ${_module})
        if(NOT PELLORAN_PC_${_module}_FOUND)
            list(APPEND _pelloran_missing ${_package})
        endif()
    endforeach()
    if(_pelloran_missing)
        string(REPLACE ";" " " _list "${_pelloran_missing}")
        message(FATAL_ERROR "Missing development packages: ${_list}\n"
                            "Run scripts/install-deps.sh (or apt-get install ${_list}).")
    endif()
endif()

# Debian's JUCE has its bundled zlib, libpng and libjpeg removed.
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
