# A clerk's machine without database settings: lookups, fetch and receipt
# through the application server only.
qtr_add_test(NAME e2e_clerk_machine
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_clerkmachine.cpp
             LIBS qtr_e2e_world qtr_client_core
             KIND e2e)
