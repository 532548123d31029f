# The allocation counters the benchmarks and the latency harness link; none
# under the sanitizers, which own the allocator.
if(NOT TALVORN_SANITIZE)
    talvorn_add_test(alloc_counter_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/alloc_counter_test.cpp
        LIBS talvorn_alloc_counter)
endif()
