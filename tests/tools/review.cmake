# talvorn-review refuses what it cannot debrief with one line and status 2,
# writing nothing.
set(review_program ${TALVORN_RUN} $<TARGET_FILE:talvorn-review>)
set(review_data ${PROJECT_SOURCE_DIR}/tests/recorder/data)
talvorn_expect_exit(review_help 0 "talvorn-review" ${review_program} --help)
talvorn_expect_clean_exit(review_no_flight 2 "^talvorn-review: FLIGHT is required" ${review_program} --out @WORK@)
talvorn_expect_clean_exit(review_unknown_option 2 "^talvorn-review: .*--bogus" ${review_program} --bogus x.bin)
talvorn_expect_clean_exit(review_bad_print_format 2 "^talvorn-review: .*--print-format" ${review_program}
    --print-format gif --out @WORK@ ${PROJECT_SOURCE_DIR}/assets/sample-flight.bin)
talvorn_expect_clean_exit(review_missing_flight 2 "^talvorn-review: cannot read '@WORK@/none.bin'" ${review_program}
    --out @WORK@ @WORK@/none.bin)
talvorn_expect_clean_exit(review_folder_as_flight 2 "^talvorn-review: cannot read '/': not a file" ${review_program}
    --out @WORK@ /)
talvorn_expect_clean_exit(review_foreign_file 2 "^talvorn-review: no sensor frames in .*attitude.wav" ${review_program}
    --out @WORK@ ${PROJECT_SOURCE_DIR}/assets/attitude.wav)
talvorn_expect_clean_exit(review_foreign_sidecar 2 "^talvorn-review: .*foreign.jsonl' is not a flight sidecar"
    ${review_program} --out @WORK@ ${review_data}/foreign.bin)
talvorn_expect_clean_exit(review_mismatched_sidecar 2 "^talvorn-review: the sidecar does not match its recording"
    ${review_program} --out @WORK@ ${review_data}/mismatched.bin)
talvorn_expect_clean_exit(review_out_not_a_folder 2 "^talvorn-review: the output folder '/dev/null/none' is not a folder"
    ${review_program} --out /dev/null/none ${PROJECT_SOURCE_DIR}/assets/sample-flight.bin)
# A missing output folder is made, but not for a flight that is refused.
talvorn_expect_clean_exit(review_missing_out_refused_flight 2 "^talvorn-review: cannot read '@WORK@/none.bin'"
    ${review_program} --out @WORK@/debrief @WORK@/none.bin)
talvorn_expect_clean_exit(review_bad_rate 2 "^talvorn-review: .*--rate" ${review_program}
    --rate 0 --out @WORK@ ${PROJECT_SOURCE_DIR}/assets/sample-flight.bin)
