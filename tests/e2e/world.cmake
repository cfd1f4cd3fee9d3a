# The world every end-to-end test drives: the real module entered as the
# host client does, the real application server on loopback over a SQLite
# data set of the test's own, and the client's shared database connection.
add_library(qtr_e2e_world STATIC
    ${CMAKE_CURRENT_LIST_DIR}/world.h
    ${CMAKE_CURRENT_LIST_DIR}/world.cpp
)
target_include_directories(qtr_e2e_world PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qtr_e2e_world PUBLIC qtr_module_testing qtr_server_core Qt6::Sql Qt6::Test)
