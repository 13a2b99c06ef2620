# SPDX-License-Identifier: GPL-3.0-or-later
# CLI11 is header-only: Debian's copy (libcli11-dev) serves the native and the
# Windows build alike. Only its own folder is linked into the build tree, so a
# cross build never sees the host's other headers.
find_path(PELLORAN_CLI11_DIR CLI/CLI.hpp PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PELLORAN_CLI11_DIR)
    message(FATAL_ERROR "CLI11 is missing: run scripts/install-deps.sh (or apt-get install libcli11-dev).")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/cli11)
file(CREATE_LINK ${PELLORAN_CLI11_DIR}/CLI ${CMAKE_BINARY_DIR}/cli11/CLI SYMBOLIC)
add_library(pelloran_cli11 INTERFACE)
target_include_directories(pelloran_cli11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cli11)
