# Platform pieces of the instrument display: recording and raster drawing
# surfaces, the Linux power status.
talvorn_add_test(recording_surface_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/recording_surface_test.cpp
    LIBS talvorn_platform)
talvorn_add_test(linux_power_status_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux_power_status_test.cpp
    LIBS talvorn_platform)
if(TARGET talvorn_platform_cairo)
    talvorn_add_test(cairo_surface_test
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/cairo_surface_test.cpp
        LIBS talvorn_platform_cairo)
endif()
