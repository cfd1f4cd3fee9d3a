# Tests of the receipt window, through the loaded module.
qtr_add_test(NAME receipt_window
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receiptwindow.cpp
             LIBS qtr_module_testing)

# The counting lines on their own, compiled in (the module hides its symbols).
qtr_add_test(NAME receipt_counting_lines
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_countinglines.cpp
                     ${CMAKE_SOURCE_DIR}/receipt/countinglines.cpp
             LIBS qtr_records)
qtr_view_includes(receipt_counting_lines PRIVATE module)

include(${CMAKE_SOURCE_DIR}/receipt/scan/tests/tests.cmake)
