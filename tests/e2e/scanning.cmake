# Receiving by scanner: invoices and items scanned into the real window, with
# lists fetched from the real application server.
qtr_add_test(NAME e2e_scanning
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanning.cpp
             LIBS qtr_e2e_world
             KIND e2e)
# The whole receipt of three demo invoices by scanner and keys alone.
qtr_add_test(NAME e2e_scanreceipt
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_scanreceipt.cpp
             LIBS qtr_e2e_world
             KIND e2e)
