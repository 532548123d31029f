talvorn_add_test(posix_serial_port_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/posix_serial_port_test.cpp
    LIBS talvorn_platform util)
