# A recording whose sidecar is not one, or belongs to other bytes.
set(replay_program ${TALVORN_RUN} $<TARGET_FILE:talvorn-replay>)
set(recorder_data ${PROJECT_SOURCE_DIR}/tests/recorder/data)
talvorn_expect_clean_exit(replay_foreign_sidecar 2 "^talvorn-replay: .*foreign.jsonl' is not a flight sidecar"
    ${replay_program} --trace ${recorder_data}/foreign.bin)
talvorn_expect_clean_exit(replay_mismatched_sidecar 2 "^talvorn-replay: the sidecar does not match its recording"
    ${replay_program} --trace ${recorder_data}/mismatched.bin)

# The instrument's recording options.
set(recording_program ${TALVORN_RUN} $<TARGET_FILE:talvorn>)
talvorn_expect_clean_exit(talvorn_record_limit_zero 2 "^talvorn: --record-limit: .*not in range" ${recording_program}
    --headless --record-limit 0)
talvorn_expect_clean_exit(talvorn_record_limit_unit 2 "^talvorn: --record-limit: .*unit not recognized" ${recording_program}
    --headless --record-limit 12Q)
talvorn_expect_clean_exit(talvorn_record_and_no_record 2 "^talvorn: --record excludes --no-record" ${recording_program}
    --headless --record @WORK@/flights --no-record)
