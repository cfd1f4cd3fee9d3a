# Test support for host and module tests: a recording presenter, modal
# dialog driving and user-like input.
list(APPEND QTR_HOST_TESTING_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/recordingpresenter.h
    ${CMAKE_CURRENT_LIST_DIR}/recordingpresenter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/modal.h
    ${CMAKE_CURRENT_LIST_DIR}/modal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/useractions.h
    ${CMAKE_CURRENT_LIST_DIR}/useractions.cpp
)
