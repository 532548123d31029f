set(replay ${TALVORN_RUN} $<TARGET_FILE:talvorn-replay>)
talvorn_expect_exit(replay_help 0 "^usage: talvorn-replay" ${replay} --help)
talvorn_expect_exit(replay_no_mode 2 "talvorn-replay: no mode given" ${replay})
talvorn_expect_exit(replay_unknown_option 2 "unknown option '--bogus'" ${replay} --bogus)
talvorn_expect_exit(replay_missing_trace_file 2 "cannot read '/nonexistent/stream.bin'" ${replay} --trace /nonexistent/stream.bin)
talvorn_expect_exit(replay_missing_nmea_file 2 "cannot read '/nonexistent/gps.log'" ${replay} --nmea /nonexistent/gps.log)
talvorn_expect_exit(replay_directory_as_file 2 "talvorn-replay: .*'/'" ${replay} --trace /)
talvorn_expect_exit(replay_bad_chunk 2 "--chunk takes a whole number from 1 to 1000" ${replay} --nmea - --chunk 0)
talvorn_expect_exit(replay_chunk_not_numeric 2 "--chunk takes a whole number" ${replay} --nmea - --chunk ten)
talvorn_expect_exit(replay_chunk_without_nmea 2 "--chunk goes with --nmea" ${replay} --trace - --chunk 5)
talvorn_expect_exit(replay_missing_file_argument 2 "missing FILE" ${replay} --trace)
talvorn_expect_exit(replay_bad_talkers 2 "--nmea-talkers takes gp or any" ${replay} --nmea - --nmea-talkers GN)
talvorn_expect_exit(replay_talkers_without_nmea 2 "--nmea-talkers goes with --nmea" ${replay} --trace - --nmea-talkers any)
# A file that opens but cannot be read, and runs that must leave nothing behind.
talvorn_expect_clean_exit(replay_read_error 2 "^talvorn-replay: .*'/proc/self/mem'"
    ${replay} --trace /proc/self/mem)
talvorn_expect_clean_exit(replay_missing_file_clean 2 "^talvorn-replay: cannot read '@WORK@/none.bin'"
    ${replay} --nmea @WORK@/none.bin)
# Input in which not one frame decodes is refused as talvorn-review refuses it.
talvorn_expect_clean_exit(replay_trace_empty 2 "^talvorn-replay: no sensor frames in '/dev/null'" ${replay} --trace /dev/null)
talvorn_expect_clean_exit(replay_trace_garbage 2 "^talvorn-replay: no sensor frames in .*replay.cmake'"
    ${replay} --trace ${CMAKE_CURRENT_SOURCE_DIR}/replay.cmake)
talvorn_expect_clean_exit(replay_trace_empty_stdin 2 "^talvorn-replay: no sensor frames in 'standard input'"
    ${replay} --trace -)
talvorn_expect_clean_exit(replay_trace_empty_flight 2 "^talvorn-replay: no sensor frames in '.*empty.bin'"
    ${replay} --trace ${PROJECT_SOURCE_DIR}/tests/recorder/data/empty.bin)
talvorn_expect_clean_exit(replay_estimator_trace_empty 2 "^talvorn-replay: no sensor frames in '/dev/null'"
    ${replay} --trace /dev/null --estimator aided)
talvorn_expect_clean_exit(replay_bad_estimator 2 "^talvorn-replay: --estimator takes specified or aided, not 'kalman'"
    ${replay} --trace - --estimator kalman)
talvorn_expect_exit(replay_estimator_without_trace 2 "--estimator goes with --trace" ${replay} --nmea - --estimator aided)
talvorn_expect_exit(replay_rate_without_estimator 2 "--rate goes with --estimator" ${replay} --trace - --rate 100)
talvorn_expect_exit(replay_bad_rate 2 "--rate takes frames per second from 1 to 10000" ${replay} --trace - --estimator aided --rate 0)
# With --estimator, a sidecar that does not belong to its recording is refused as without.
talvorn_expect_clean_exit(replay_estimator_mismatched_sidecar 2 "^talvorn-replay: the sidecar does not match"
    ${replay} --trace ${PROJECT_SOURCE_DIR}/tests/recorder/data/mismatched.bin --estimator aided)
