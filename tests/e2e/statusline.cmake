# The receipt window's line in the host's status bar: the counts after a
# fetch, marking and a confirmation, and the empty fetch's text.
qtr_add_test(NAME e2e_status_counts
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_statuscounts.cpp
             LIBS qtr_e2e_world
             KIND e2e)
