# Tests of the module's entry, state and exports.
qtr_add_test(NAME module_entry
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_entry.cpp
             LIBS qtr_module_testing)
