# Who may include what.
#
# Each library exposes only its public include folder (records/include,
# protocol/include, host/include, host/testing/include); its insides
# (records/src, protocol/src, host/core, host/data) are on its own private
# include path alone, so no other layer can reach them.
#
# The programs and the module include each other's headers by folder name
# ("server/database.h", "receipt/frmrecebremes.h"). They find those folders
# through links in the build tree rather than through the source root,
# which would also expose the libraries' insides.
set(QTR_APP_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${QTR_APP_INCLUDE_DIR})
foreach(folder server module receipt filter)
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
        message(FATAL_ERROR "The source folder ${folder}/ is missing.")
    endif()
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${QTR_APP_INCLUDE_DIR}/${folder} SYMBOLIC)
endforeach()

# qtr_app_includes(target [PUBLIC|PRIVATE]): the target includes the
# programs' and the module's headers by folder name.
function(qtr_app_includes target)
    set(scope PRIVATE)
    if(ARGC GREATER 1)
        set(scope ${ARGV1})
    endif()
    target_include_directories(${target} ${scope} ${QTR_APP_INCLUDE_DIR})
endfunction()

