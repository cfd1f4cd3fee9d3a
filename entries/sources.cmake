# Sources of the entries window, appended to the module's source list.
list(APPEND QTR_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/reversalreason.h
    ${CMAKE_CURRENT_LIST_DIR}/reversalreason.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmentradas.h
    ${CMAKE_CURRENT_LIST_DIR}/frmentradas.cpp
)
