# Counting what arrived in the receipt window: the clerk's discrepancy lines
# by keyboard, context menu and dialog, and the counted confirmation against
# the real application server on loopback.
qtr_add_test(NAME e2e_counting
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_counting.cpp
             LIBS qtr_e2e_world qtr_test_support
             KIND e2e)
# The same on the demo data set the run command serves.
qtr_add_test(NAME e2e_demo_counting
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_democounting.cpp
             LIBS qtr_e2e_world
             KIND e2e)
