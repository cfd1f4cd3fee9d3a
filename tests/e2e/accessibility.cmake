# What assistive tools read in both windows: the names of every command and
# field, and the grids' column titles.
qtr_add_test(NAME e2e_accessibility
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_accessibility.cpp
             LIBS qtr_e2e_world
             KIND e2e)
