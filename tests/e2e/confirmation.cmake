# Confirming the receipt and the double-click explanations, against the real
# application server on loopback over a shipment of the test's own.
qtr_add_test(NAME e2e_confirmation
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_confirmation.cpp
             LIBS qtr_e2e_world qtr_test_support
             KIND e2e)
