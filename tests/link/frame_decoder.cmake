talvorn_add_test(frame_decoder_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_decoder_test.cpp
    LIBS talvorn_link)
