# SPDX-License-Identifier: GPL-3.0-or-later
# presentation/palette.txt as a header, presentation/Palette.h under the given target's
# include path: namespace palette { constexpr std::uint32_t accentHover = 0xFF559CDEu; ... }
function(pelloran_palette_header target palette_file)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${palette_file})
    file(STRINGS ${palette_file} _lines REGEX "^[a-z]")
    set(_body "")
    foreach(_line ${_lines})
        if(NOT _line MATCHES "^([a-z-]+)[ \t]+([0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f])([ \t]|$)")
            message(FATAL_ERROR "${palette_file}: not a name and RRGGBB: ${_line}")
        endif()
        set(_name ${CMAKE_MATCH_1})
        set(_value ${CMAKE_MATCH_2})
        # accent-hover -> accentHover
        while(_name MATCHES "-([a-z])")
            string(TOUPPER ${CMAKE_MATCH_1} _upper)
            string(REPLACE "-${CMAKE_MATCH_1}" "${_upper}" _name "${_name}")
        endwhile()
        string(TOUPPER ${_value} _value)
        string(APPEND _body "constexpr std::uint32_t ${_name} = 0xFF${_value}u;\n")
    endforeach()
    set(_dir ${CMAKE_BINARY_DIR}/palette)
    file(CONFIGURE OUTPUT ${_dir}/presentation/Palette.h CONTENT
"// Written by cmake/Palette.cmake from presentation/palette.txt.
#pragma once

#include <cstdint>

namespace palette
{
${_body}} // namespace palette
")
    target_include_directories(${target} PUBLIC ${_dir})
endfunction()
