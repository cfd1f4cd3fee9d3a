# Marking the fetched invoices and the grids' keyboard commands, on the real
# window with lists fetched from the real application server.
qtr_add_test(NAME e2e_marking
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_marking.cpp
             LIBS qtr_selection_testing
             KIND e2e)
