# SPDX-License-Identifier: GPL-3.0-or-later
# JUCE's modules dominate the build; ccache lets the several build trees
# (release, sanitizers) and repeated clean builds reuse what they can.
find_program(PELLORAN_CCACHE ccache)
if(PELLORAN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER ${PELLORAN_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${PELLORAN_CCACHE})
endif()
