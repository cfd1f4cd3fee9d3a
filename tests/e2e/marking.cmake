# Marking the fetched invoices and the grids' keyboard commands, on the real
# window with lists fetched from the real application server.
qtr_add_test(NAME e2e_marking
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_marking.cpp
             LIBS qtr_e2e_world
             KIND e2e)
