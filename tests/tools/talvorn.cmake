# talvorn: the instrument's launcher refuses what it cannot run with before it
# takes the single-instance lock or opens anything, so nothing is left behind.
set(talvorn $<TARGET_FILE:talvorn>)
talvorn_expect_exit(talvorn_help 0 "^usage: talvorn" ${talvorn} --help)
talvorn_expect_clean_exit(talvorn_unknown_option 2 "^talvorn: unknown option '--bogus'" ${talvorn} --bogus)
talvorn_expect_clean_exit(talvorn_missing_value 2 "^talvorn: missing value after --scale" ${talvorn} --scale)
talvorn_expect_clean_exit(talvorn_scale_not_numeric 2 "^talvorn: --scale .*'two'" ${talvorn} --scale two)
talvorn_expect_clean_exit(talvorn_scale_out_of_range 2 "^talvorn: --scale .*'9'" ${talvorn} --scale 9)
talvorn_expect_clean_exit(talvorn_seconds_not_numeric 2 "^talvorn: --seconds .*'soon'"
    ${talvorn} --headless --seconds soon)
talvorn_expect_clean_exit(talvorn_seconds_without_headless 2 "^talvorn: --seconds .*--headless"
    ${talvorn} --seconds 5)
talvorn_expect_clean_exit(talvorn_port_and_simulate 2 "^talvorn: --port and --simulate"
    ${talvorn} --headless --simulate --port /dev/null)
talvorn_expect_clean_exit(talvorn_sim_option_without_simulate 2 "^talvorn: .*--simulate"
    ${talvorn} --headless --scenario level)
talvorn_expect_clean_exit(talvorn_malformed_fault 2 "^talvorn: malformed --fault 'smoke@1'"
    ${talvorn} --headless --simulate --fault smoke@1)
talvorn_expect_clean_exit(talvorn_png_dir_cannot_be_made 2 "^talvorn: .*'/nonexistent/screens'"
    ${talvorn} --headless --seconds 5 --png-dir /nonexistent/screens)
# A port that cannot be the module's: refused at once, not run for --seconds.
talvorn_expect_clean_exit(talvorn_port_missing 2 "^talvorn: .*'/nonexistent/ttyUSB9'"
    ${talvorn} --headless --seconds 3 --port /nonexistent/ttyUSB9)
talvorn_expect_clean_exit(talvorn_port_not_a_terminal 2 "^talvorn: .*'/dev/null'.*terminal"
    ${talvorn} --headless --seconds 3 --port /dev/null)
talvorn_expect_clean_exit(talvorn_port_is_a_folder 2 "^talvorn: .*'@WORK@'"
    ${talvorn} --headless --seconds 3 --port @WORK@)
talvorn_expect_clean_exit(talvorn_simulate_truth_unwritable 2 "^talvorn: .*'/nonexistent/truth.csv'"
    ${talvorn} --headless --seconds 3 --simulate --truth /nonexistent/truth.csv)
talvorn_expect_clean_exit(talvorn_no_display 1 "^talvorn: .*--headless"
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ${talvorn})
