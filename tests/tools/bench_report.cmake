# The benchmark report's pieces, and the command lines of its two programs.
talvorn_add_test(json_reader_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/json_reader_test.cpp
    LIBS talvorn_bench_report)
talvorn_add_test(report_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/report_table_test.cpp
    LIBS talvorn_bench_report)
talvorn_add_test(process_sampling_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/process_sampling_test.cpp
    LIBS talvorn_bench_report)
set(report ${TALVORN_RUN} $<TARGET_FILE:talvorn-bench-report>)
talvorn_expect_exit(bench_report_help 0 "^usage: talvorn-bench-report" ${report} --help)
talvorn_expect_clean_exit(bench_report_no_benchmarks 2 "^talvorn-bench-report: --benchmarks FILE is required$"
    ${report})
talvorn_expect_clean_exit(bench_report_unknown_option 2 "^talvorn-bench-report: unknown option '--bogus'$"
    ${report} --bogus)
talvorn_expect_clean_exit(bench_report_missing_file 2 "^talvorn-bench-report: missing FILE after --figures$"
    ${report} --benchmarks x.json --figures)
talvorn_expect_clean_exit(bench_report_unreadable 2 "^talvorn-bench-report: cannot read '/nonexistent/b.json'$"
    ${report} --benchmarks /nonexistent/b.json)
talvorn_expect_clean_exit(bench_report_not_json 2 "^talvorn-bench-report: '/etc/hostname' is not JSON: "
    ${report} --benchmarks /etc/hostname)
set(probe ${TALVORN_RUN} $<TARGET_FILE:talvorn-probe>)
talvorn_expect_exit(probe_help 0 "^usage: talvorn-probe" ${probe} --help)
talvorn_expect_clean_exit(probe_no_program 2 "^talvorn-probe: no program given after --$"
    ${probe} --label a --settle 0 --seconds 1)
talvorn_expect_clean_exit(probe_bad_seconds 2 "^talvorn-probe: --seconds takes seconds from 0.1 to 86400$"
    ${probe} --label a --settle 0 --seconds 0 -- true)
talvorn_expect_clean_exit(probe_label_spaces 2 "^talvorn-probe: --label takes one word$"
    ${probe} --label "a b" --settle 0 --seconds 1 -- true)
talvorn_expect_clean_exit(probe_no_label 2 "^talvorn-probe: --label KEY is required$"
    ${probe} --settle 0 --seconds 1 -- true)
# A program that ends before the window is a failed measurement, not a hang.
talvorn_expect_clean_exit(probe_program_ends_early 1 "^talvorn-probe: the program ended after"
    ${probe} --label a --settle 0 --seconds 5 -- true)
