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
# sources alone. The server has three: `server`, its public headers
# (server/include/server, spelled "server/x.h"), which the programs and
# tests see by linking the server library; `server_parts`, its part folders
# ("storage/database.h"...), seen by the server library's own sources only;
# and `server_tools`, the programs' helpers ("server/tools/console.h").
# The module's view holds module/, receipt/, filter/, transit/, note/ and
# entries/. Neither side
# sees the other's headers, so an include of the other side does not
# compile; the source root, which would show both and the libraries'
# insides, is on no include path.
set(QTR_VIEWS_DIR ${CMAKE_BINARY_DIR}/views)
# Each entry is link=folder: the link inside the view, the source folder.
set(QTR_VIEW_server server=server/include/server)
set(QTR_VIEW_server_parts session=server/session getnotas=server/getnotas receiving=server/receiving
    storage=server/storage imports=server/imports
    operators=server/operators schema=server/schema runtime=server/runtime)
set(QTR_VIEW_server_tools server/tools=server/tools)
set(QTR_VIEW_module module=module receipt=receipt filter=filter transit=transit note=note
    entries=entries)
set(QTR_VIEWS server server_parts server_tools module)
foreach(view ${QTR_VIEWS})
    file(REMOVE_RECURSE ${QTR_VIEWS_DIR}/${view})
    file(MAKE_DIRECTORY ${QTR_VIEWS_DIR}/${view})
    foreach(entry ${QTR_VIEW_${view}})
        string(REPLACE "=" ";" pair ${entry})
        list(GET pair 0 link)
        list(GET pair 1 folder)
        if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${folder})
            message(FATAL_ERROR "The source ${folder} is missing.")
        endif()
        get_filename_component(parent ${QTR_VIEWS_DIR}/${view}/${link} DIRECTORY)
        file(MAKE_DIRECTORY ${parent})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${QTR_VIEWS_DIR}/${view}/${link} SYMBOLIC)
    endforeach()
endforeach()

# qtr_view_includes(target scope view): the target includes the headers of
# the view's folders by folder name (scope PUBLIC or PRIVATE).
function(qtr_view_includes target scope view)
    if(NOT DEFINED QTR_VIEW_${view})
        message(FATAL_ERROR "qtr_view_includes: no view '${view}' (${QTR_VIEWS}).")
    endif()
    target_include_directories(${target} ${scope} ${QTR_VIEWS_DIR}/${view})
endfunction()
