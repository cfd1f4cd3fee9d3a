# Sources of the filter dialog unit, appended to the module's source list.
list(APPEND QTR_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frmfiltrorecebremes.h
    ${CMAKE_CURRENT_LIST_DIR}/frmfiltrorecebremes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmfiltrorecebremes_rules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cli_qtr41001.cpp
)
