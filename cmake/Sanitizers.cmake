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
