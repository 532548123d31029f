# The latency harness: its surface and step detection, and its command line.
talvorn_add_test(timestamping_surface_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/timestamping_surface_test.cpp
    LIBS talvorn_latency_probe talvorn_surfaces)
talvorn_add_test(step_watch_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/step_watch_test.cpp
    LIBS talvorn_latency_probe)
# The program is not built under the sanitizers (its malloc counter stands in for the allocator).
if(NOT TALVORN_SANITIZE)
    set(latency ${TALVORN_RUN} $<TARGET_FILE:talvorn-latency>)
    talvorn_expect_exit(latency_help 0 "^usage: talvorn-latency" ${latency} --help)
    talvorn_expect_clean_exit(latency_bad_rate 2 "^talvorn-latency: --rate takes a whole number from 1 to 443$"
        ${latency} --rate 444)
    talvorn_expect_clean_exit(latency_bad_steps 2 "^talvorn-latency: --steps takes a whole number from 1 to 1000$"
        ${latency} --steps ten)
    talvorn_expect_clean_exit(latency_unknown_option 2 "^talvorn-latency: unknown option '--bogus'$"
        ${latency} --bogus)
    talvorn_expect_clean_exit(latency_missing_value 2 "^talvorn-latency: missing value after --seed$"
        ${latency} --seed)
endif()
