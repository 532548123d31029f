talvorn_add_test(sensor_conditioner_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/sensor_conditioner_test.cpp
    LIBS talvorn_link)
