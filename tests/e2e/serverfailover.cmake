# A clerk's machine with two application servers: one stops, the client
# moves to the other.
qtr_add_test(NAME e2e_server_failover
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_serverfailover.cpp
             LIBS qtr_e2e_world qtr_client_core
             KIND e2e)
