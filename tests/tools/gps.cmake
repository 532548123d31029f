# talvorn's GPS options: a source, baud rate, talker choice or device that
# cannot work is refused at once with one line, before anything starts.
set(talvorn ${TALVORN_RUN} $<TARGET_FILE:talvorn>)
talvorn_expect_clean_exit(talvorn_gps_unknown_source 2 "^talvorn: unknown GPS source 'bluetooth'"
    ${talvorn} --headless --seconds 3 --gps bluetooth)
talvorn_expect_clean_exit(talvorn_gps_bad_baud 2 "^talvorn: --gps DEVICE@BAUD: the baud rate .*'1200'"
    ${talvorn} --headless --seconds 3 --gps /dev/ttyUSB0@1200)
talvorn_expect_clean_exit(talvorn_gps_bad_gpsd_port 2 "^talvorn: --gps gpsd: the port .*'gps'"
    ${talvorn} --headless --seconds 3 --gps gpsd:localhost:gps)
talvorn_expect_clean_exit(talvorn_gps_missing_device 2 "^talvorn: cannot open the GPS receiver '/nonexistent/ttyACM7'"
    ${talvorn} --headless --seconds 3 --gps /nonexistent/ttyACM7@4800)
talvorn_expect_clean_exit(talvorn_gps_device_not_a_terminal 2 "^talvorn: the GPS receiver '/dev/null' is not a terminal"
    ${talvorn} --headless --seconds 3 --gps /dev/null)
talvorn_expect_clean_exit(talvorn_gps_bad_talkers 2 "^talvorn: --nmea-talkers takes gp or any, not 'GN'"
    ${talvorn} --headless --seconds 3 --nmea-talkers GN)
talvorn_expect_clean_exit(talvorn_gps_missing_value 2 "^talvorn: missing value after --gps"
    ${talvorn} --headless --gps)
talvorn_expect_clean_exit(talvorn_gps_log_unwritable 2 "^talvorn: cannot open GPS log '/nonexistent/gps.csv'"
    ${talvorn} --headless --seconds 3 --gps-log /nonexistent/gps.csv)
set(sim ${TALVORN_RUN} $<TARGET_FILE:talvorn-sim>)
talvorn_expect_clean_exit(sim_bad_gps_talker 2 "^talvorn-sim: bad --gps-talker 'XX'"
    ${sim} --pty --gps-talker XX)
talvorn_expect_clean_exit(sim_gps_pty_needs_pty 2 "^talvorn-sim: --gps-pty needs --pty"
    ${sim} --out - --duration 1 --gps-pty)
