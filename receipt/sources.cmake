# Sources of the receipt window, appended to the module's source list.
list(APPEND QTR_MODULE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes.h
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_shell.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_selection.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_marking.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_detail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_rendering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_confirmation.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_counts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_feedback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_transit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_scanning.cpp
    ${CMAKE_CURRENT_LIST_DIR}/countinglines.h
    ${CMAKE_CURRENT_LIST_DIR}/countinglines.cpp
    ${CMAKE_CURRENT_LIST_DIR}/countingdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/countingdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_counting.cpp
    ${CMAKE_CURRENT_LIST_DIR}/frmrecebremes_note.cpp
)
include(${CMAKE_CURRENT_LIST_DIR}/scan/sources.cmake)
