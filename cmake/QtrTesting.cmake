# qtr_add_test(NAME name SOURCES a.cpp ... LIBS lib ... [PG] [KIND kind] [TIMEOUT s])
# Builds a QtTest executable and registers it with CTest, headless.
#
# Every test carries two labels: its layer (the first folder of its path:
# records, protocol, host, server, module, receipt, client, or e2e for
# tests/e2e) and its kind: unit (in-process, no database server), database
# (a database of its own: SQLite files or the PostgreSQL fixture), e2e (the
# module, the client's parts and the server together) or bench (a short run
# of a bench program). `ctest -L host` or `ctest -L database` picks a group.
#
# PG: the test needs the PostgreSQL server that the pg fixture starts; it
# reads the connection from the file named by QTR_PG_CONNINFO_FILE. It
# implies KIND database.
function(qtr_add_test)
    cmake_parse_arguments(T "PG" "NAME;TIMEOUT;KIND" "SOURCES;LIBS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(env "QT_QPA_PLATFORM=offscreen")
    if(T_PG)
        list(APPEND env "QTR_PG_CONNINFO_FILE=${QTR_PG_CONNINFO_FILE}")
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED postgres)
        set(T_KIND database)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    qtr_test_labels(${T_NAME} "${T_KIND}")
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT})
endfunction()

# qtr_test_labels(test kind): the layer label from the folder that declares
# the test, and the kind (unit when empty).
function(qtr_test_labels test kind)
    set(kinds unit database e2e bench)
    if(NOT kind)
        set(kind unit)
    endif()
    if(NOT kind IN_LIST kinds)
        message(FATAL_ERROR "Test ${test}: unknown kind '${kind}' (one of ${kinds}).")
    endif()
    file(RELATIVE_PATH where ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
    string(REPLACE "/" ";" parts "${where}")
    list(GET parts 0 layer)
    if(layer STREQUAL "tests")
        list(GET parts 1 layer)
    endif()
    set_property(TEST ${test} APPEND PROPERTY LABELS ${layer} ${kind})
endfunction()

# A PostgreSQL server of the test run's own, on loopback, started before the
# first test that needs it and stopped after the last.
set(QTR_PG_DIR ${CMAKE_BINARY_DIR}/pg)
set(QTR_PG_CONNINFO_FILE ${QTR_PG_DIR}/conninfo)
add_test(NAME pg_start COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/pg-ctl.sh start ${QTR_PG_DIR})
add_test(NAME pg_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/pg/pg-ctl.sh stop ${QTR_PG_DIR})
set_tests_properties(pg_start PROPERTIES FIXTURES_SETUP postgres TIMEOUT 120 LABELS "database")
set_tests_properties(pg_stop PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 60 LABELS "database")
