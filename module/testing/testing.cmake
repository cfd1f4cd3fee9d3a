# Test support for the module's tests: the module loaded as the client loads
# it, a stand-in application server, an MDI area, generated transfer data.
add_library(qtr_module_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/moduletesting.h
    ${CMAKE_CURRENT_LIST_DIR}/moduletesting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/transferdata.h
    ${CMAKE_CURRENT_LIST_DIR}/transferdata.cpp
    ${CMAKE_CURRENT_LIST_DIR}/barcodeserver.h
    ${CMAKE_CURRENT_LIST_DIR}/barcodeserver.cpp
)
target_include_directories(qtr_module_testing PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(qtr_module_testing PUBLIC
    QTR_MODULE_FILE="$<TARGET_FILE:Pkg_qtr41000>")
target_link_libraries(qtr_module_testing PUBLIC
    qtr_client_core qtr_host qtr_host_testing qtr_protocol Qt6::Test ${CMAKE_DL_LIBS})
add_dependencies(qtr_module_testing Pkg_qtr41000)
