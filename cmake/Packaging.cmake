# SPDX-License-Identifier: GPL-3.0-or-later
# CPack: a Debian package from the Linux build, a zip from the Windows build, both
# holding what Install.cmake installs. scripts/package.sh makes the two.
set(CPACK_PACKAGE_NAME pelloran)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Pelloran developers")
set(CPACK_PACKAGE_CONTACT "Pelloran developers <dev@pelloran.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Stelvane audio devices over MIDI")
set(CPACK_PACKAGE_DESCRIPTION
    "Pelloran writes a new firmware image into a Stelvane audio device over MIDI\n"
    "System Exclusive: it checks the image, finds the device's MIDI ports by name\n"
    "and sends the image in acknowledged packets, with retries and time-outs.\n"
    "It has a window program in English and Simplified Chinese, and pelloran-cli,\n"
    "the same engine on the command line for scripts and service benches.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES TRUE)

if(WIN32)
    # One folder in the zip, named after the program, its version and platform.
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME Pelloran-${PROJECT_VERSION}-windows-x64)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # dpkg-shlibdeps computes the dependencies from the libraries the programs link.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

    # The framework opens its X libraries itself at run time (dlopen), out of
    # dpkg-shlibdeps' sight: X11 and Xext it cannot show a window without, Xcursor,
    # Xinerama and Xrandr it uses where they are. The package and least version of
    # each are looked up as dpkg-shlibdeps does: the installed package that holds the
    # library, and that package's shlibs entry for it.
    function(pelloran_debian_dependency out soname)
        execute_process(COMMAND dpkg-query --search "*/${soname}"
                        OUTPUT_VARIABLE _owners RESULT_VARIABLE _rc ERROR_QUIET)
        if(NOT _rc EQUAL 0 OR NOT _owners MATCHES "^([^: ,]+(:[a-z0-9]+)?): ")
            message(FATAL_ERROR "No installed package holds ${soname}: run scripts/install-deps.sh.")
        endif()
        set(_package ${CMAKE_MATCH_1})
        execute_process(COMMAND dpkg-query --control-show ${_package} shlibs
                        OUTPUT_VARIABLE _shlibs RESULT_VARIABLE _rc ERROR_QUIET)
        string(REGEX MATCH "^(lib.+)\\.so\\.([0-9]+)$" _ "${soname}")
        if(_rc EQUAL 0 AND _shlibs MATCHES "(^|\n)${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ([^\n]+)")
            set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
        else()
            string(REGEX REPLACE ":.*" "" _package "${_package}")
            set(${out} "${_package}" PARENT_SCOPE)
        endif()
    endfunction()

    # Asked of dpkg once a build tree (a second each time), not at every configure.
    if(NOT DEFINED CACHE{PELLORAN_DEBIAN_DEPENDS})
        set(_depends "")
        foreach(_soname libX11.so.6 libXext.so.6)
            pelloran_debian_dependency(_dependency ${_soname})
            list(APPEND _depends "${_dependency}")
        endforeach()
        set(_recommends "")
        foreach(_soname libXcursor.so.1 libXinerama.so.1 libXrandr.so.2)
            pelloran_debian_dependency(_dependency ${_soname})
            list(APPEND _recommends "${_dependency}")
        endforeach()
        string(JOIN ", " _depends ${_depends})
        string(JOIN ", " _recommends ${_recommends})
        set(PELLORAN_DEBIAN_DEPENDS "${_depends}" CACHE INTERNAL "Depends of the .deb: the X libraries JUCE loads at run time")
        set(PELLORAN_DEBIAN_RECOMMENDS "${_recommends}" CACHE INTERNAL "Recommends of the .deb")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${PELLORAN_DEBIAN_DEPENDS}")
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${PELLORAN_DEBIAN_RECOMMENDS}")
endif()

include(CPack)
