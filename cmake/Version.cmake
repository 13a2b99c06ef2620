# SPDX-License-Identifier: GPL-3.0-or-later
# The project's version, from project(... VERSION ...), as a generated header
# (PelloranVersion.h) that any target gets by linking pelloran_version.
configure_file(${CMAKE_CURRENT_LIST_DIR}/PelloranVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/PelloranVersion.h @ONLY)
add_library(pelloran_version INTERFACE)
target_include_directories(pelloran_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
