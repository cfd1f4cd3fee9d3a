# Smoke test of the whole system: the application server on the demo data,
# the host client offscreen with the module entered, a screenshot checked.
add_executable(e2e_pngcheck ${CMAKE_CURRENT_LIST_DIR}/pngcheck.cpp)
target_link_libraries(e2e_pngcheck PRIVATE Qt6::Gui)

add_test(NAME e2e_smoke
         COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/smoke.sh
                 $<TARGET_FILE:qtr-server> $<TARGET_FILE:qtr-client>
                 $<TARGET_FILE:e2e_pngcheck> ${CMAKE_CURRENT_BINARY_DIR}/smoke)
set_tests_properties(e2e_smoke PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TIMEOUT 180)
qtr_test_labels(e2e_smoke e2e)
