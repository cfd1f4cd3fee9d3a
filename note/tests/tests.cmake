# The receiving note's data and renderer, compiled in from the module's
# sources: the answer's checks, the content and the pages of its PDF read
# back with poppler-utils' pdftotext and pdfinfo.
qtr_add_test(NAME module_note
             SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_note.cpp ${QTR_NOTE_SOURCES}
             LIBS qtr_host qtr_records qtr_protocol Qt6::PrintSupport)
qtr_view_includes(module_note PRIVATE module)
find_program(QTR_PDFTOTEXT pdftotext)
find_program(QTR_PDFINFO pdfinfo)
target_compile_definitions(module_note PRIVATE QTR_PDFTOTEXT="${QTR_PDFTOTEXT}" QTR_PDFINFO="${QTR_PDFINFO}")
