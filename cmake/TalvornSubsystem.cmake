# talvorn_add_subsystem(NAME [SOURCES src...] [BESIDE src...] LIBS lib...)
# A static library of the listed sources of the calling folder, or a header-only
# INTERFACE library without any. A *.cpp in the folder that is not listed stops
# the configuration, so no source is left out unnoticed; BESIDE names the ones
# another library of the same folder lists.
function(talvorn_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "SOURCES;BESIDE;LIBS" ${ARGN})
    file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(file IN LISTS present)
        if(NOT file IN_LIST ARG_SOURCES AND NOT file IN_LIST ARG_BESIDE)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${file} is not in the SOURCES of ${name}")
        endif()
    endforeach()
    if(ARG_SOURCES)
        add_library(${name} STATIC ${ARG_SOURCES})
        target_link_libraries(${name} PUBLIC talvorn_options ${ARG_LIBS})
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE talvorn_options ${ARG_LIBS})
    endif()
endfunction()
