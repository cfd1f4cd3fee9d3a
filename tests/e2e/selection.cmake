# Choosing the branches, the filter dialog and the fetch, against the real
# application server on loopback over a SQLite data set of the test's own.
qtr_add_test(NAME e2e_branch_selection
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_branchselection.cpp
             LIBS qtr_e2e_world
             KIND e2e)
qtr_add_test(NAME e2e_filter_fetch
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filterfetch.cpp
             LIBS qtr_e2e_world
             KIND e2e)
qtr_add_test(NAME e2e_demo_selection
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demoselection.cpp
             LIBS qtr_e2e_world
             KIND e2e)
