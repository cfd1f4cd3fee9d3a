# Tests of the receipt window, through the loaded module.
qtr_add_test(NAME receipt_window
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_receiptwindow.cpp
             LIBS qtr_module_testing)
include(${CMAKE_SOURCE_DIR}/receipt/scan/tests/tests.cmake)
