# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and so what the packages hold (see Packaging.cmake).
# Linux: the two programs in bin, pelloran-cli's manual page and bash completion, the
# desktop entry, AppStream metadata and the hicolor icons under share, README and notices (as Debian's "copyright") in the
# doc folder. Windows: the two executables with README, licence and notices side
# by side, as the zip holds them. The test-only builds (PelloranSim, pelloran-cli-sim)
# are never installed.
include(GNUInstallDirs)

# What the packages hold, as one target: scripts/package.sh builds it and not the
# tests, so installing (and cpack) builds nothing first.
add_custom_target(pelloran_packaged)
add_dependencies(pelloran_packaged Pelloran pelloran-cli)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(_pelloran_package_sources ${PROJECT_SOURCE_DIR}/resources/package)
set(_pelloran_package_files ${CMAKE_BINARY_DIR}/package)

# Each work of others that the programs contain, as "title|Debian copyright file".
set(PELLORAN_NOTICES
    "JUCE, the application framework (Debian package juce-modules-source)|/usr/share/doc/juce-modules-source/copyright"
    "Noto Sans CJK SC Light, the typeface, embedded as a subset (Debian package fonts-noto-cjk)|${PROJECT_SOURCE_DIR}/resources/NotoSansCJKsc-Light.copyright")

if(WIN32)
    # The static libraries the cross build links in; the runtime of GCC itself
    # (libstdc++, libgcc) is under its runtime library exception, with no notice to carry.
    find_file(PELLORAN_LIBPNG_NOTICE copyright PATHS /share/doc/libpng1.6 NO_DEFAULT_PATH)
    find_file(PELLORAN_LIBJPEG_NOTICE copyright PATHS /share/doc/libjpeg-turbo NO_DEFAULT_PATH)
    find_file(PELLORAN_LIBSODIUM_NOTICE copyright PATHS /share/doc/libsodium NO_DEFAULT_PATH)
    list(APPEND PELLORAN_NOTICES
        "libpng, statically linked (Debian source package libpng1.6)|${PELLORAN_LIBPNG_NOTICE}"
        "libjpeg-turbo, statically linked. This software is based in part on the work of the Independent JPEG Group (Debian source package libjpeg-turbo)|${PELLORAN_LIBJPEG_NOTICE}"
        "libsodium, statically linked (Debian source package libsodium)|${PELLORAN_LIBSODIUM_NOTICE}"
        "zlib, statically linked (Debian package libz-mingw-w64)|/usr/share/doc/libz-mingw-w64/copyright"
        "The MinGW-w64 runtime and winpthreads, statically linked (Debian package mingw-w64-x86-64-dev)|/usr/share/doc/mingw-w64-x86-64-dev/copyright")
    set(PELLORAN_WINDOW_PROGRAM Pelloran.exe)
    set(PELLORAN_CLI_PROGRAM pelloran-cli.exe)
    set(PELLORAN_START_TEXT "Start Pelloran.exe; it needs no installation.")
    set(PELLORAN_LICENSE_PLACE "LICENSE.txt, beside this file")
    set(PELLORAN_NOTICES_PLACE "NOTICES.txt")
else()
    set(PELLORAN_WINDOW_PROGRAM pelloran)
    set(PELLORAN_CLI_PROGRAM pelloran-cli)
    set(PELLORAN_START_TEXT "Start Pelloran from the applications menu, or run \"pelloran\".")
    set(PELLORAN_LICENSE_PLACE "/usr/share/common-licenses/GPL-3")
    set(PELLORAN_NOTICES_PLACE "the \"copyright\" file beside this one")
endif()

# The notices: our own, then each work of others with its Debian copyright file as it stands.
set(PELLORAN_NOTICE_LIST "")
set(_pelloran_notice_texts "")
foreach(_entry IN LISTS PELLORAN_NOTICES)
    string(REPLACE "|" ";" _pair "${_entry}")
    list(GET _pair 0 _title)
    list(GET _pair 1 _file)
    if(NOT EXISTS "${_file}")
        message(FATAL_ERROR "The notice of ${_title} is missing (${_file}): run the install script of this build.")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
    file(READ "${_file}" _text)
    string(APPEND PELLORAN_NOTICE_LIST "  - ${_title}\n")
    string(APPEND _pelloran_notice_texts
        "\n\n==============================================================================\n"
        "${_title}\n"
        "==============================================================================\n\n"
        "${_text}")
endforeach()
# The texts of others are copied, never configured: they may hold @ signs of their own.
configure_file(${_pelloran_package_sources}/NOTICES.txt.in ${_pelloran_package_files}/NOTICES.head @ONLY)
file(READ ${_pelloran_package_files}/NOTICES.head _head)
file(WRITE ${_pelloran_package_files}/NOTICES.new "${_head}${_pelloran_notice_texts}")
configure_file(${_pelloran_package_files}/NOTICES.new ${_pelloran_package_files}/NOTICES.txt COPYONLY)
configure_file(${_pelloran_package_sources}/README.txt.in ${_pelloran_package_files}/README.txt @ONLY)

if(WIN32)
    install(TARGETS Pelloran pelloran-cli RUNTIME DESTINATION .)
    install(FILES ${_pelloran_package_files}/README.txt ${_pelloran_package_files}/NOTICES.txt DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
    return()
endif()

# The window program is "pelloran" on Linux, in lower case beside pelloran-cli.
install(PROGRAMS $<TARGET_FILE:Pelloran> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${PELLORAN_WINDOW_PROGRAM})
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${PELLORAN_WINDOW_PROGRAM}\")
endif()")
install(TARGETS pelloran-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Its manual page and bash completion (cli/CMakeLists.txt writes them from its help).
if(TARGET pelloran_cli_docs)
    add_dependencies(pelloran_packaged pelloran_cli_docs)
    install(FILES ${PROJECT_BINARY_DIR}/cli-docs/pelloran-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/cli-docs/pelloran-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endif()

configure_file(${_pelloran_package_sources}/pelloran.desktop.in
               ${_pelloran_package_files}/${PELLORAN_APP_ID}.desktop @ONLY)
configure_file(${_pelloran_package_sources}/pelloran.metainfo.xml.in
               ${_pelloran_package_files}/${PELLORAN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_pelloran_package_files}/${PELLORAN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_pelloran_package_files}/${PELLORAN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

file(GLOB _pelloran_icons ${PROJECT_SOURCE_DIR}/resources/hicolor/icon-*.png)
foreach(_icon IN LISTS _pelloran_icons)
    string(REGEX REPLACE ".*icon-([0-9]+)\\.png$" "\\1" _size "${_icon}")
    install(FILES ${_icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
            RENAME ${PELLORAN_APP_ID}.png)
endforeach()

set(_pelloran_docdir ${CMAKE_INSTALL_DATADIR}/doc/pelloran)
install(FILES ${_pelloran_package_files}/README.txt DESTINATION ${_pelloran_docdir})
install(FILES ${_pelloran_package_files}/NOTICES.txt DESTINATION ${_pelloran_docdir} RENAME copyright)
