# talvorn-accuracy: the measurement and the aided estimator's goals, and the
# program's refusals.
talvorn_add_test(accuracy_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/accuracy_test.cpp
    LIBS talvorn_accuracy talvorn_posix)
if(TARGET talvorn-accuracy)
    set(accuracy ${TALVORN_RUN} $<TARGET_FILE:talvorn-accuracy>)
    talvorn_expect_clean_exit(accuracy_unknown_estimator 2 "^talvorn-accuracy: unknown estimator 'best'"
        ${accuracy} --estimator best)
    talvorn_expect_clean_exit(accuracy_bad_rate 2 "^talvorn-accuracy: bad --rate '0'" ${accuracy} --rate 0)
    talvorn_expect_clean_exit(accuracy_stream_without_truth 2 "^talvorn-accuracy: --stream needs --truth"
        ${accuracy} --stream @WORK@/flight.bin --rate 100)
    talvorn_expect_clean_exit(accuracy_truth_missing 2 "^talvorn-accuracy: cannot open truth file"
        ${accuracy} --stream @WORK@/flight.bin --truth /nonexistent/truth.csv --rate 100)
    talvorn_expect_clean_exit(accuracy_chart_folder_missing 1 "^talvorn-accuracy: cannot write the chart"
        ${accuracy} --scenario level --rate 50 --seed 1 --duration 30 --chart /nonexistent/chart.png)
endif()
if(TARGET talvorn-accuracy)
    # A short flight of each estimator: the table's rows, and the chart drawn.
    set(accuracy_chart ${CMAKE_CURRENT_BINARY_DIR}/accuracy-chart.png)
    add_test(NAME accuracy_table_and_chart
        COMMAND ${CMAKE_COMMAND} -DRUN=${TALVORN_RUN} -DPROGRAM=$<TARGET_FILE:talvorn-accuracy>
            -DCHART=${accuracy_chart}
            -P ${CMAKE_CURRENT_LIST_DIR}/accuracy_run.cmake)
    set_tests_properties(accuracy_table_and_chart PROPERTIES LABELS "tools")
endif()
