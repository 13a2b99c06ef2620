# SPDX-License-Identifier: GPL-3.0-or-later
# The same sources give the same binaries wherever they are built: the folders of
# the sources and of the build tree are written into objects (file names of
# assertions, debug information) as fixed names instead. The build tree's map comes
# last so that it wins for a tree inside the sources.
get_filename_component(_pelloran_root ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
add_compile_options(-ffile-prefix-map=${_pelloran_root}/=
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
