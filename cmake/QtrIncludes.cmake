# Who may include what.
#
# Each library exposes only its public include folder (records/include,
# protocol/include, host/include, host/testing/include); its insides
# (records/src, protocol/src, host/core, host/data) are on its own private
# include path alone, so no other layer can reach them.
#
# The server and the module include their own headers by folder name
# ("server/database.h", "receipt/frmrecebremes.h"). Each finds its folders
# through a view of its own in the build tree, a folder of links to its
# sources alone: the server's view holds server/, the module's module/,
# receipt/ and filter/. Neither sees the other's headers, so an include of
# the other side does not compile; the source root, which would show both
# and the libraries' insides, is on no include path. Tests and programs
# that link the server library see its view through it.
set(QTR_VIEWS_DIR ${CMAKE_BINARY_DIR}/views)
set(QTR_VIEW_server server)
set(QTR_VIEW_module module receipt filter)
foreach(view server module)
    file(MAKE_DIRECTORY ${QTR_VIEWS_DIR}/${view})
    foreach(folder ${QTR_VIEW_${view}})
        if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
            message(FATAL_ERROR "The source folder ${folder}/ is missing.")
        endif()
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${QTR_VIEWS_DIR}/${view}/${folder} SYMBOLIC)
    endforeach()
endforeach()

# qtr_view_includes(target scope view): the target includes the headers of
# the view's folders by folder name (scope PUBLIC or PRIVATE).
function(qtr_view_includes target scope view)
    if(NOT DEFINED QTR_VIEW_${view})
        message(FATAL_ERROR "qtr_view_includes: no view '${view}' (server or module).")
    endif()
    target_include_directories(${target} ${scope} ${QTR_VIEWS_DIR}/${view})
endfunction()
