# SPDX-License-Identifier: GPL-3.0-or-later
# Windows only: gives an executable made by juce_add_gui_app our own resource
# script instead of the one JUCE generates, which has no manifest and another
# version block. The executable then carries exactly what the script lists.
# The script is written from a template (<name>.rc.in) with the project's version;
# the files it names are found in the template's folder.
function(pelloran_use_resource_script target rc_template)
    if(NOT WIN32)
        return()
    endif()
    get_filename_component(_dir ${rc_template} DIRECTORY)
    get_filename_component(_name ${rc_template} NAME)
    string(REGEX REPLACE "\\.in$" "" _name "${_name}")
    set(_rc_file ${CMAKE_BINARY_DIR}/generated/${_name})
    configure_file(${rc_template} ${_rc_file} @ONLY)

    get_target_property(_sources ${target} SOURCES)
    list(FILTER _sources EXCLUDE REGEX "/resources\\.rc$")
    set_target_properties(${target} PROPERTIES SOURCES "${_sources}")
    target_sources(${target} PRIVATE ${_rc_file})
    set_source_files_properties(${_rc_file} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS "-I${_dir}"
                   OBJECT_DEPENDS "${_dir}/icon.ico;${_dir}/Pelloran.manifest")
endfunction()
