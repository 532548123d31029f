talvorn_add_test(median_filter_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/median_filter_test.cpp
    LIBS talvorn_link)
