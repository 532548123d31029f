# talvorn-sim: bad options and unusable files are refused at once, before a
# pseudo-terminal is offered or an output file is made.
set(sim ${TALVORN_RUN} $<TARGET_FILE:talvorn-sim>)
talvorn_expect_exit(sim_help 0 "^usage: talvorn-sim" ${sim} --help)
talvorn_expect_clean_exit(sim_unknown_option 2 "^talvorn-sim: unknown option '--bogus'" ${sim} --pty --bogus)
talvorn_expect_clean_exit(sim_no_mode 2 "^talvorn-sim: give exactly one of" ${sim})
talvorn_expect_clean_exit(sim_missing_value 2 "^talvorn-sim: missing value after --rate" ${sim} --pty --rate)
talvorn_expect_clean_exit(sim_rate_not_numeric 2 "^talvorn-sim: .*--rate 'fast'" ${sim} --pty --rate fast)
talvorn_expect_clean_exit(sim_rate_out_of_range 2 "^talvorn-sim: .*--rate '444'" ${sim} --pty --rate 444)
talvorn_expect_clean_exit(sim_seed_not_numeric 2 "^talvorn-sim: .*--seed 'x'" ${sim} --pty --seed x)
talvorn_expect_clean_exit(sim_battery_out_of_range 2 "^talvorn-sim: .*--battery '256'" ${sim} --pty --battery 256)
talvorn_expect_clean_exit(sim_duration_not_numeric 2 "^talvorn-sim: .*--duration 'long'"
    ${sim} --pty --duration long)
talvorn_expect_clean_exit(sim_unknown_scenario 2 "^talvorn-sim: unknown scenario 'nope'" ${sim} --pty --scenario nope)
talvorn_expect_clean_exit(sim_malformed_fault 2 "^talvorn-sim: malformed --fault 'cable@'" ${sim} --pty --fault cable@)
talvorn_expect_clean_exit(sim_unknown_fault_kind 2 "^talvorn-sim: malformed --fault 'smoke@3'"
    ${sim} --pty --fault smoke@3)
talvorn_expect_clean_exit(sim_tap_without_record 2 "^talvorn-sim: --tap DEVICE and --record FILE"
    ${sim} --tap /dev/null)
talvorn_expect_clean_exit(sim_replay_without_pty 2 "^talvorn-sim: --replay FILE needs --pty"
    ${sim} --replay /dev/null)
talvorn_expect_clean_exit(sim_out_without_duration 2 "^talvorn-sim: --out needs --duration"
    ${sim} --out @WORK@/stream.bin)
# Files named on the command line that cannot be used.
talvorn_expect_clean_exit(sim_replay_missing 2 "^talvorn-sim: .*'/nonexistent/flight.bin'"
    ${sim} --replay /nonexistent/flight.bin --pty)
talvorn_expect_clean_exit(sim_replay_folder 2 "^talvorn-sim: .*'@WORK@'"
    ${sim} --replay @WORK@ --pty --duration 3)
talvorn_expect_clean_exit(sim_tap_device_missing 2 "^talvorn-sim: .*'/nonexistent/ttyUSB9'"
    ${sim} --tap /nonexistent/ttyUSB9 --record @WORK@/recording.bin)
talvorn_expect_clean_exit(sim_tap_device_not_a_terminal 2 "^talvorn-sim: .*'/dev/null'"
    ${sim} --tap /dev/null --record @WORK@/recording.bin)
talvorn_expect_clean_exit(sim_out_folder_missing 1 "^talvorn-sim: .*'/nonexistent/stream.bin'"
    ${sim} --out /nonexistent/stream.bin --duration 1)
talvorn_expect_clean_exit(sim_truth_folder_missing 1 "^talvorn-sim: .*'/nonexistent/truth.csv'"
    ${sim} --out - --duration 1 --truth /nonexistent/truth.csv)
