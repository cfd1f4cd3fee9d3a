# Tests of the data side of the host library.
set(_dir ${CMAKE_CURRENT_LIST_DIR})

qtr_add_test(NAME tst_host_canvas SOURCES ${_dir}/tst_canvas.cpp LIBS qtr_host)
qtr_add_test(NAME tst_host_vkeys SOURCES ${_dir}/tst_vkeys.cpp LIBS qtr_host)
qtr_add_test(NAME tst_host_query
    SOURCES ${_dir}/tst_hostquery.cpp ${_dir}/../internal/sqlparameters.cpp
    LIBS qtr_host)
qtr_add_test(NAME tst_host_query_pg SOURCES ${_dir}/tst_hostquery_pg.cpp LIBS qtr_host PG)
if(TARGET qtr_protocol)
    qtr_add_test(NAME tst_host_serverlink SOURCES ${_dir}/tst_serverlink.cpp
        LIBS qtr_host qtr_protocol)
endif()
if(TARGET qtr_host_testing)
    qtr_add_test(NAME tst_host_datagrid SOURCES ${_dir}/tst_datagrid.cpp LIBS qtr_host_testing)
    qtr_add_test(NAME tst_host_picklist SOURCES ${_dir}/tst_picklist.cpp LIBS qtr_host_testing)
    qtr_add_test(NAME tst_host_lookupbutton SOURCES ${_dir}/tst_lookupbutton.cpp
        LIBS qtr_host_testing)
    qtr_add_test(NAME tst_host_choosers SOURCES ${_dir}/tst_choosers.cpp LIBS qtr_host_testing)
endif()
unset(_dir)
