# SPDX-License-Identifier: GPL-3.0-or-later
# Windows only: gives an executable made by juce_add_gui_app our own resource
# script instead of the one JUCE generates, which has no manifest and another
# version block. The executable then carries exactly what the script lists.
function(pelloran_use_resource_script target rc_file)
    if(NOT WIN32)
        return()
    endif()
    get_target_property(_sources ${target} SOURCES)
    list(FILTER _sources EXCLUDE REGEX "/resources\\.rc$")
    set_target_properties(${target} PROPERTIES SOURCES "${_sources}")
    target_sources(${target} PRIVATE ${rc_file})
    # The script names its icon and manifest relative to its own folder.
    get_filename_component(_dir ${rc_file} DIRECTORY)
    set_source_files_properties(${rc_file} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-I${_dir}"
                   OBJECT_DEPENDS "${_dir}/icon.ico;${_dir}/Pelloran.manifest")
endfunction()
