# The clerk's keyboard: the filter dialog confirmed by Enter, lookups opened
# by F4, the side commands' keys, and the whole job without the mouse.
qtr_add_test(NAME e2e_keyboard
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyboard.cpp
             LIBS qtr_e2e_world
             KIND e2e)
