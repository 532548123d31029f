talvorn_add_fuzzer(pipeline SOURCES pipeline_fuzz.cpp LIBS talvorn_link)
