# SPDX-License-Identifier: GPL-3.0-or-later
# Applied to every target, JUCE's modules included, so that the sanitizer
# sees all the code that shares memory with ours.
if(PELLORAN_SANITIZE)
    set(_flags -fsanitize=${PELLORAN_SANITIZE} -fno-omit-frame-pointer -g)
    if(PELLORAN_SANITIZE MATCHES "undefined")
        list(APPEND _flags -fno-sanitize-recover=undefined)
    endif()
    add_compile_options(${_flags})
    add_link_options(-fsanitize=${PELLORAN_SANITIZE})
endif()

# Coverage for libFuzzer in every object, so the fuzzers see into the framework
# calls our parsers make; only the fuzz targets link the fuzzer's main.
option(PELLORAN_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(PELLORAN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "PELLORAN_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
