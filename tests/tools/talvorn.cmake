# talvorn: the instrument's launcher refuses what it cannot run with before it
# takes the single-instance lock or opens anything, so nothing is left behind.
set(talvorn ${TALVORN_RUN} $<TARGET_FILE:talvorn>)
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
# The EFB output: a target that cannot be used is refused before anything runs.
talvorn_expect_clean_exit(talvorn_efb_unresolvable_host 2 "^talvorn: --efb: cannot resolve the host 'no-such-host.invalid'"
    ${talvorn} --headless --seconds 3 --efb no-such-host.invalid)
talvorn_expect_clean_exit(talvorn_efb_port_out_of_range 2 "^talvorn: --efb: the port in '127.0.0.1:70000'"
    ${talvorn} --headless --seconds 3 --efb 127.0.0.1:70000)
talvorn_expect_clean_exit(talvorn_efb_port_zero 2 "^talvorn: --efb: the port in '127.0.0.1:0'"
    ${talvorn} --headless --seconds 3 --efb 127.0.0.1:0)
talvorn_expect_clean_exit(talvorn_efb_malformed 2 "^talvorn: --efb: malformed target '127.0.0.1:4000:1'"
    ${talvorn} --headless --seconds 3 --efb 127.0.0.1:4000:1)
talvorn_expect_clean_exit(talvorn_efb_unknown_format 2 "^talvorn: --efb: unknown format 'nmea'"
    ${talvorn} --headless --seconds 3 --efb nmea://127.0.0.1)
talvorn_expect_clean_exit(talvorn_efb_missing_target 2 "^talvorn: missing value after --efb"
    ${talvorn} --headless --seconds 3 --efb)
talvorn_expect_clean_exit(talvorn_efb_bad_callsign 2 "^talvorn: --efb-callsign .*'TOO-LONG-NAME'"
    ${talvorn} --headless --seconds 3 --efb 127.0.0.1 --efb-callsign TOO-LONG-NAME)
talvorn_expect_clean_exit(talvorn_efb_bad_icao 2 "^talvorn: --efb-icao .*'XYZ123'"
    ${talvorn} --headless --seconds 3 --efb 127.0.0.1 --efb-icao XYZ123)
talvorn_expect_clean_exit(talvorn_bad_estimator 2 "^talvorn: --estimator takes specified or aided, not 'Aided'"
    ${talvorn} --headless --estimator Aided)
