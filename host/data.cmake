# Data side of the host library: the grid and its drawing, host queries,
# lookup buttons and pick lists, the server link.
list(APPEND QTR_HOST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/vkeys.h
    ${CMAKE_CURRENT_LIST_DIR}/vkeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/canvas.h
    ${CMAKE_CURRENT_LIST_DIR}/canvas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gridcolumn.h
    ${CMAKE_CURRENT_LIST_DIR}/gridcolumn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/datagrid.h
    ${CMAKE_CURRENT_LIST_DIR}/datagrid.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/gridtitleheader.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/gridtitleheader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/gridindicatorheader.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/gridindicatorheader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/gridcelldelegate.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/gridcelldelegate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/queryparam.h
    ${CMAKE_CURRENT_LIST_DIR}/queryparam.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hoststringfield.h
    ${CMAKE_CURRENT_LIST_DIR}/hoststringfield.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hostquery.h
    ${CMAKE_CURRENT_LIST_DIR}/hostquery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/sqlparameters.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/sqlparameters.cpp
)
list(APPEND QTR_HOST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bitmap.h
    ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lookupbutton.h
    ${CMAKE_CURRENT_LIST_DIR}/lookupbutton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/picklist.h
    ${CMAKE_CURRENT_LIST_DIR}/picklist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/choosers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/recordrowsmodel.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/recordrowsmodel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/chooserlist.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/chooserlist.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/rowchooserdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/rowchooserdialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/checkedrowsproxy.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/checkedrowsproxy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/internal/multichooserdialog.h
    ${CMAKE_CURRENT_LIST_DIR}/internal/multichooserdialog.cpp
)
list(APPEND QTR_HOST_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/callarg.h
    ${CMAKE_CURRENT_LIST_DIR}/callarg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/remoteobject.h
    ${CMAKE_CURRENT_LIST_DIR}/remoteobject.cpp
    ${CMAKE_CURRENT_LIST_DIR}/serverlink.h
    ${CMAKE_CURRENT_LIST_DIR}/serverlink.cpp
)
