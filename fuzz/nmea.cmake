talvorn_add_fuzzer(nmea SOURCES nmea_fuzz.cpp LIBS talvorn_nav)
