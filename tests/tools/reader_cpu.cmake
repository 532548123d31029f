# talvorn-reader-cpu: the reader's processor-use measurement refuses bad
# options before it opens anything.
set(reader_cpu ${TALVORN_RUN} $<TARGET_FILE:talvorn-reader-cpu>)
talvorn_expect_exit(reader_cpu_help 0 "^usage: talvorn-reader-cpu" ${reader_cpu} --help)
talvorn_expect_clean_exit(reader_cpu_unknown_option 2 "^talvorn-reader-cpu: unknown argument --bogus"
    ${reader_cpu} --bogus)
talvorn_expect_clean_exit(reader_cpu_seconds_not_numeric 2 "^talvorn-reader-cpu: --seconds needs a whole number"
    ${reader_cpu} --seconds x)
talvorn_expect_clean_exit(reader_cpu_missing_value 2 "^talvorn-reader-cpu: missing value after --rate"
    ${reader_cpu} --rate)
