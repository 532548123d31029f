talvorn_add_test(polled_power_status_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/polled_power_status_test.cpp
    LIBS talvorn_platform
    LABELS threaded)
