# The replay tool's frame trace: the pipeline-level test links the trace mode
# directly; the golden comparisons run the programs themselves.
talvorn_add_test(frame_trace_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_trace_test.cpp ${PROJECT_SOURCE_DIR}/tools/replay/frame_trace.cpp
    LIBS talvorn_link)
target_include_directories(frame_trace_test PRIVATE ${PROJECT_SOURCE_DIR}/tools/replay)

set(sample_stream ${PROJECT_SOURCE_DIR}/assets/sample-flight.bin)
set(sample_golden ${CMAKE_CURRENT_LIST_DIR}/golden/sample-flight.trace.csv)
set(compare_script ${CMAKE_CURRENT_LIST_DIR}/replay/run_and_compare.cmake)

if(TARGET talvorn-replay)
    add_test(NAME replay_sample_matches_golden
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:talvorn-replay> -DARG1=--trace -DARG2=${sample_stream}
                -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/sample-flight.trace.csv -DEXPECTED=${sample_golden}
                -P ${compare_script})
    add_test(NAME replay_sample_from_stdin
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:talvorn-replay> -DARG1=--trace -DARG2=-
                -DSTDIN=${sample_stream}
                -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/sample-flight.stdin.trace.csv -DEXPECTED=${sample_golden}
                -P ${compare_script})
    set_tests_properties(replay_sample_matches_golden replay_sample_from_stdin PROPERTIES LABELS "replay")
endif()

if(TARGET talvorn-make-sample)
    add_test(NAME make_sample_reproduces_asset
        COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:talvorn-make-sample> -DARG1=-
                -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/sample-flight.bin -DEXPECTED=${sample_stream}
                -P ${compare_script})
    set_tests_properties(make_sample_reproduces_asset PROPERTIES LABELS "replay")
endif()
