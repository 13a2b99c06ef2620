# SPDX-License-Identifier: GPL-3.0-or-later
# The recorded device alone, in standard C++ over the core: the simulated device links it,
# and the page's WebAssembly (web/CMakeLists.txt) builds it too.
add_library(pelloran_recorded_device STATIC
    ${CMAKE_CURRENT_LIST_DIR}/RecordedDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecordedSession.cpp)
target_include_directories(pelloran_recorded_device PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pelloran_recorded_device PUBLIC pelloran_core)
