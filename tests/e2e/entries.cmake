# The receiving note from the receipt window and the entries window: a
# confirmation's note saved as a PDF and read back (poppler-utils), the
# entries listed and filtered, a note again, the reversal command and its
# right.
qtr_add_test(NAME e2e_entries_window
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_entrieswindow.cpp
             LIBS qtr_e2e_world
             KIND e2e)
find_program(QTR_PDFTOTEXT pdftotext)
find_program(QTR_PDFINFO pdfinfo)
target_compile_definitions(e2e_entries_window PRIVATE QTR_PDFTOTEXT="${QTR_PDFTOTEXT}" QTR_PDFINFO="${QTR_PDFINFO}")
# West of UTC, so that the clerk's local days and the stored UTC times differ.
set_property(TEST e2e_entries_window APPEND PROPERTY ENVIRONMENT "TZ=America/Sao_Paulo")
