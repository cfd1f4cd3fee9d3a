# Tests of the host layer's core: headless QtTest programs.
set(_tests ${CMAKE_CURRENT_LIST_DIR})
foreach(name dispatch presenter functions guards focusevents widgets dateeditor filterdialog childwindow busy)
    qtr_add_test(NAME host_${name}_test
                 SOURCES ${_tests}/${name}_test.cpp
                 LIBS qtr_host qtr_host_testing)
endforeach()
unset(_tests)
