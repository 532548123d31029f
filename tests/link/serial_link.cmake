talvorn_add_test(serial_link_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_link_test.cpp
    LIBS talvorn_link talvorn_posix)
# The reader on its own thread: with fakes, and over a real pseudo-terminal.
talvorn_add_test(serial_link_thread_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_link_thread_test.cpp
    LIBS talvorn_link talvorn_posix
    LABELS threaded)
talvorn_add_test(serial_link_pty_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/serial_link_pty_test.cpp
    LIBS talvorn_link talvorn_posix util
    LABELS threaded)
