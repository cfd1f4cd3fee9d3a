# Captions fitting their boxes and disabled text readable, in both windows.
qtr_add_test(NAME e2e_legibility
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_legibility.cpp
             LIBS qtr_e2e_world
             KIND e2e)
