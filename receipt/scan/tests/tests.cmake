# The scanner's parts without the window, their sources built in.
qtr_add_test(NAME receipt_scan
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scancore.cpp ${QTR_RECEIPT_SCAN_SOURCES}
                     ${CMAKE_SOURCE_DIR}/receipt/countinglines.cpp
             LIBS qtr_host qtr_records Qt6::Widgets)
qtr_view_includes(receipt_scan PRIVATE module)
