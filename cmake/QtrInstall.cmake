# Where `cmake --install` puts things (GNU install directories):
#   bin/                        qtr-server, qtr-call, qtr-client
#   lib/<arch>/qtr41000/        the project's shared libraries and the module
#   share/applications/         the client's desktop entry
#   lib/systemd/system/         the server's unit; lib/sysusers.d/ its user
#   /etc/qtr41000/server.ini    the server's settings (kept if already there),
#                               root:qtr41000 0640
#   /etc/qtr41000/client.ini    a clerk's example client settings (kept too)
#   share/man/man1/             the three programs' manual pages
#   share/doc/qtr41000/         README, docs, examples
# Programs find the libraries through a run path relative to themselves, so
# the tree works from any prefix and from a staging folder (DESTDIR).
include(GNUInstallDirs)

set(QTR_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/qtr41000)
file(RELATIVE_PATH qtr_bin_to_private
     /${CMAKE_INSTALL_BINDIR} /${QTR_INSTALL_PRIVATE_LIBDIR})

set_target_properties(qtr-server qtr-call qtr-client PROPERTIES
    INSTALL_RPATH "$ORIGIN/${qtr_bin_to_private}")
set_target_properties(qtr_records qtr_protocol qtr_host Pkg_qtr41000 PROPERTIES
    INSTALL_RPATH "$ORIGIN")
target_compile_definitions(qtr_client_core PRIVATE
    QTR_MODULE_FROM_BIN="${qtr_bin_to_private}/Pkg_qtr41000.so"
    QTR_SYSCONF_DIR="${CMAKE_INSTALL_FULL_SYSCONFDIR}")
target_compile_definitions(qtr-server PRIVATE QTR_SYSCONF_DIR="${CMAKE_INSTALL_FULL_SYSCONFDIR}")

install(TARGETS qtr-server qtr-call qtr-client
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS qtr_records qtr_protocol qtr_host Pkg_qtr41000
        LIBRARY DESTINATION ${QTR_INSTALL_PRIVATE_LIBDIR})

# The unit and the settings name absolute paths. The database goes where
# systemd's StateDirectory= puts the unit's state, /var/lib, whatever the
# prefix; the settings in the prefix's configuration folder.
set(QTR_SERVER_STATE_DIR /var/lib/qtr41000)
set(QTR_SERVER_CONFIG_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/qtr41000)
configure_file(${CMAKE_SOURCE_DIR}/packaging/qtr-server.service.in
               ${CMAKE_BINARY_DIR}/packaging/qtr-server.service @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/server.ini.in
               ${CMAKE_BINARY_DIR}/packaging/server.ini @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/client.ini.in
               ${CMAKE_BINARY_DIR}/packaging/client.ini @ONLY)
# Installed, the client's default database is the installed server's.
target_compile_definitions(qtr_client_core PRIVATE QTR_SERVER_STATE_DIR="${QTR_SERVER_STATE_DIR}")

install(FILES packaging/qtr-client.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/qtr-server.service
        DESTINATION lib/systemd/system)
install(FILES packaging/qtr41000-sysusers.conf
        DESTINATION lib/sysusers.d RENAME qtr41000.conf)
# An administrator's edited settings survive a reinstall. New settings are
# root's and readable by the service's group (they may hold the database's
# password): given to the group when it exists, so the service user is made
# first (docs/install.md); otherwise the install says what to run.
set(QTR_SERVICE_GROUP qtr41000)
install(CODE "
    set(qtr_ini \"\$ENV{DESTDIR}${QTR_SERVER_CONFIG_DIR}/server.ini\")
    if(EXISTS \"\${qtr_ini}\")
        message(STATUS \"Kept: \${qtr_ini}\")
    else()
        file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/server.ini\"
             DESTINATION \"${QTR_SERVER_CONFIG_DIR}\"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
        execute_process(COMMAND getent group ${QTR_SERVICE_GROUP}
                        RESULT_VARIABLE qtr_no_group OUTPUT_QUIET ERROR_QUIET)
        set(qtr_chgrp_failed 1)
        if(qtr_no_group EQUAL 0)
            execute_process(COMMAND chgrp ${QTR_SERVICE_GROUP} \"\${qtr_ini}\"
                            RESULT_VARIABLE qtr_chgrp_failed OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(NOT qtr_chgrp_failed EQUAL 0)
            message(WARNING \"\${qtr_ini} is readable by root only: the service's user cannot read it. \"
                            \"Once the user exists (systemd-sysusers), run: chgrp ${QTR_SERVICE_GROUP} \${qtr_ini}\")
        endif()
    endif()")
# The clerk's example settings beside the server's, kept as edited too.
install(CODE "
    set(qtr_client_ini \"\$ENV{DESTDIR}${QTR_SERVER_CONFIG_DIR}/client.ini\")
    if(EXISTS \"\${qtr_client_ini}\")
        message(STATUS \"Kept: \${qtr_client_ini}\")
    else()
        file(INSTALL \"${CMAKE_BINARY_DIR}/packaging/client.ini\"
             DESTINATION \"${QTR_SERVER_CONFIG_DIR}\"
             FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()")
install(FILES ${CMAKE_BINARY_DIR}/packaging/client.ini
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md" PATTERN "*.csv")
install(FILES ${CMAKE_BINARY_DIR}/packaging/server.ini
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
