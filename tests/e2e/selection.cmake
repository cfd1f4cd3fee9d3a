# Choosing the branches, the filter dialog and the fetch, against the real
# application server on loopback over a SQLite data set of the test's own.
add_library(qtr_selection_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/selectionworld.h
    ${CMAKE_CURRENT_LIST_DIR}/selectionworld.cpp
)
target_include_directories(qtr_selection_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qtr_selection_testing PUBLIC qtr_module_testing qtr_server_core Qt6::Sql Qt6::Test)

qtr_add_test(NAME e2e_branch_selection
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_branchselection.cpp
             LIBS qtr_selection_testing
             KIND e2e)
qtr_add_test(NAME e2e_filter_fetch
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filterfetch.cpp
             LIBS qtr_selection_testing
             KIND e2e)
qtr_add_test(NAME e2e_demo_selection
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_demoselection.cpp
             LIBS qtr_selection_testing
             KIND e2e)
