# talvorn-render: the usage errors are covered with the tool's own contract
# test (tests/display); here the runs that must leave nothing behind.
set(render ${TALVORN_RUN} $<TARGET_FILE:talvorn-render>)
talvorn_expect_clean_exit(render_unknown_option 2 "^talvorn-render: unknown option '--bogus'"
    ${render} --bogus --png @WORK@/frame.png)
talvorn_expect_clean_exit(render_bad_value 2 "^talvorn-render: bad value 'fast' for rmcSpeedKt"
    ${render} --set rmcSpeedKt=fast --png @WORK@/frame.png)
talvorn_expect_clean_exit(render_frames_not_numeric 2 "^talvorn-render: bad value 'ten' for --frames"
    ${render} --frames ten --ops)
talvorn_expect_clean_exit(render_png_folder_missing 1 "^talvorn-render: .*'/nonexistent/frame.png'"
    ${render} --png /nonexistent/frame.png)
talvorn_expect_clean_exit(render_png_is_a_folder 1 "^talvorn-render: .*'@WORK@'" ${render} --png @WORK@)
