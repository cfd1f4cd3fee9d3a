# The scanner's parts of the receipt window: built into the module and,
# alone, into their unit test.
set(QTR_RECEIPT_SCAN_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/scancode.h
    ${CMAKE_CURRENT_LIST_DIR}/scancode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanindex.h
    ${CMAKE_CURRENT_LIST_DIR}/scanindex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scancount.h
    ${CMAKE_CURRENT_LIST_DIR}/scancount.cpp
    ${CMAKE_CURRENT_LIST_DIR}/countmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/countmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanlog.h
    ${CMAKE_CURRENT_LIST_DIR}/scanlog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scanqueue.h
    ${CMAKE_CURRENT_LIST_DIR}/scanqueue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wedgedetector.h
    ${CMAKE_CURRENT_LIST_DIR}/wedgedetector.cpp
)
list(APPEND QTR_MODULE_SOURCES ${QTR_RECEIPT_SCAN_SOURCES})
