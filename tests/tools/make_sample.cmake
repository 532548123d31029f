# talvorn-make-sample: one output FILE; anything else is refused without
# making a file.
set(make_sample ${TALVORN_RUN} $<TARGET_FILE:talvorn-make-sample>)
talvorn_expect_exit(make_sample_help 0 "^usage: talvorn-make-sample" ${make_sample} --help)
talvorn_expect_clean_exit(make_sample_unknown_option 2 "^talvorn-make-sample: unknown option '--bogus'"
    ${make_sample} --bogus)
talvorn_expect_exit(make_sample_no_file 2 "^talvorn-make-sample: give one output FILE" ${make_sample})
talvorn_expect_clean_exit(make_sample_folder_missing 2 "^talvorn-make-sample: cannot write '/nonexistent/s.bin'"
    ${make_sample} /nonexistent/s.bin)
