# cmake [-DRUN=emulator] -DPROGRAM=talvorn-accuracy -DCHART=file -P accuracy_run.cmake
# Runs talvorn-accuracy on one short simulated flight: exit status 0, a row
# for each estimator, and a PNG chart.
if(RUN)
    set(PROGRAM ${RUN} ${PROGRAM})
endif()
file(REMOVE ${CHART})
execute_process(COMMAND ${PROGRAM} --scenario turns --rate 100 --seed 1 --duration 60 --chart ${CHART}
    RESULT_VARIABLE status OUTPUT_VARIABLE table ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "talvorn-accuracy exited ${status}: ${errors}")
endif()
foreach(estimator specified aided)
    if(NOT table MATCHES "\\| turns \\| 100 \\| ${estimator} \\| [0-9]+\\.[0-9][0-9] \\(")
        message(FATAL_ERROR "no ${estimator} row in:\n${table}")
    endif()
endforeach()
file(READ ${CHART} signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "the chart is not a PNG: ${signature}")
endif()
