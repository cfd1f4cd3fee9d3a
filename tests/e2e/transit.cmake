# The transit window: the list getTransito gives, sorted and filtered, its
# total line, and the way from a row to the receipt window's filter.
qtr_add_test(NAME e2e_transit_window
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transitwindow.cpp
             LIBS qtr_e2e_world
             KIND e2e)
