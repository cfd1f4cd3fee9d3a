# Sources of the transit window, appended to the module's source list.
list(APPEND QTR_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/transitfilter.h
    ${CMAKE_CURRENT_LIST_DIR}/transitfilter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmtransito.h
    ${CMAKE_CURRENT_LIST_DIR}/frmtransito.cpp
)
