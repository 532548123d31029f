# talvorn_add_test(NAME SOURCES src... LIBS lib... [LABELS label] [SERIAL])
# SERIAL: the cases run alone, for a test whose threads race the clock of a
# loaded machine.
# One label per executable: gtest_discover_tests cannot carry a list of them.
# One GoogleTest executable per module; its cases are registered with CTest.
# In a ThreadSanitizer tree every test reads the one suppressions file,
# whoever runs it (the test command or a developer's ctest).
set(TALVORN_TEST_TSAN_OPTIONS
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/scripts/tsan.supp")

# Adds the sanitizer environment to the non-GoogleTest tests named.
function(talvorn_test_environment)
    if(TALVORN_SANITIZE MATCHES "thread")
        set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT "${TALVORN_TEST_TSAN_OPTIONS}")
    endif()
endfunction()

function(talvorn_add_test name)
    cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
    set(properties)
    if(ARG_SERIAL)
        list(APPEND properties RUN_SERIAL TRUE)
    endif()
    if(TALVORN_SANITIZE MATCHES "thread")
        list(APPEND properties ENVIRONMENT "${TALVORN_TEST_TSAN_OPTIONS}")
    endif()
    # Last: the properties reach each case as one flat list, so a second
    # label would otherwise be read as the name of the next property.
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE talvorn_options ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    if(properties)
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    else()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
    endif()
endfunction()
