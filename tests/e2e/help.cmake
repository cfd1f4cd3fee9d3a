# The help pages of the receipt window and the filter dialog, from "Ajuda"
# and from F1.
qtr_add_test(NAME e2e_help
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_help.cpp
             LIBS qtr_e2e_world
             KIND e2e)
