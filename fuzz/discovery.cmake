talvorn_add_fuzzer(discovery SOURCES discovery_fuzz.cpp LIBS talvorn_efb)
