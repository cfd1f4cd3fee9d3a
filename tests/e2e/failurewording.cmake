# Failures a clerk can meet, each reaching the presenter as a Portuguese
# sentence with the technical detail logged and behind "Detalhes".
qtr_add_test(NAME e2e_failure_wording
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_failurewording.cpp
             LIBS qtr_e2e_world qtr_test_support
             KIND e2e)
