# Manual pages of the three programs, made at build time from their own
# --help and --version by help2man (Debian's help2man, from scripts/deps.sh)
# with the sections their help does not hold (settings, exit status, files)
# from packaging/man/*.h2m, and installed under share/man/man1. qtr-client's
# help runs without a display (offscreen).
find_program(QTR_HELP2MAN help2man REQUIRED)
include(GNUInstallDirs)

set(qtr_man_pages)
foreach(program qtr-server qtr-call qtr-client)
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(include ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
    add_custom_command(
        OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        # From its own folder, so that the page names the program, not a path.
        # A sanitizer build's leak report at exit is not the page's business.
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                "PATH=$<TARGET_FILE_DIR:${program}>:$ENV{PATH}"
                ${QTR_HELP2MAN} --no-info --section=1 --include=${include} --output=${page} ${program}
        DEPENDS ${program} ${include}
        COMMENT "Manual page ${program}.1"
        VERBATIM)
    list(APPEND qtr_man_pages ${page})
endforeach()
add_custom_target(qtr_man_pages ALL DEPENDS ${qtr_man_pages})
install(FILES ${qtr_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
