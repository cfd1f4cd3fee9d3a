# qtr_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [PG])
# Builds a QtTest executable and registers it with CTest, headless.
# PG: the test needs the PostgreSQL server that the pg fixture starts; it
# reads the connection from the file named by QTR_PG_CONNINFO_FILE.
function(qtr_add_test)
    cmake_parse_arguments(T "PG" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(env "QT_QPA_PLATFORM=offscreen")
    if(T_PG)
        list(APPEND env "QTR_PG_CONNINFO_FILE=${QTR_PG_CONNINFO_FILE}")
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED postgres)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()

# A PostgreSQL server of the test run's own, on loopback, started before the
# first test that needs it and stopped after the last.
set(QTR_PG_DIR ${CMAKE_BINARY_DIR}/pg)
set(QTR_PG_CONNINFO_FILE ${QTR_PG_DIR}/conninfo)
add_test(NAME pg_start COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/pg-ctl.sh start ${QTR_PG_DIR})
add_test(NAME pg_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/pg-ctl.sh stop ${QTR_PG_DIR})
set_tests_properties(pg_start PROPERTIES FIXTURES_SETUP postgres TIMEOUT 120)
set_tests_properties(pg_stop PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 60)
