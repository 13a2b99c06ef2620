# SPDX-License-Identifier: GPL-3.0-or-later
# A layer's include root holds links to that layer's folder and nothing else, so its
# code and its users include "<folder>/<header>" and reach no other layer's headers
# unless they link that layer too.
#   pelloran_layer_include_root(<target> <folder> <source dir> [HIDE <subfolder>...])
# HIDE keeps subfolders out of the root: a layer's own parts (a platform's sources),
# which its users cannot include and which include each other by plain file name.
function(pelloran_layer_include_root target folder source_dir)
    cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "HIDE")
    set(_root ${CMAKE_BINARY_DIR}/layers/${folder})
    if(NOT arg_HIDE)
        file(MAKE_DIRECTORY ${_root})
        file(CREATE_LINK ${source_dir} ${_root}/${folder} SYMBOLIC)
    else()
        file(REMOVE_RECURSE ${_root})
        file(MAKE_DIRECTORY ${_root}/${folder})
        # Listed at configure time; a header added later configures again.
        file(GLOB _entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${source_dir} ${source_dir}/*)
        foreach(entry ${_entries})
            if(NOT entry IN_LIST arg_HIDE)
                file(CREATE_LINK ${source_dir}/${entry} ${_root}/${folder}/${entry} SYMBOLIC)
            endif()
        endforeach()
    endif()
    target_include_directories(${target} PUBLIC ${_root})
endfunction()
