# The receiving note: its data as NotaRecebimento gives it, the renderer to
# paged documents (printer, PDF) and the preview with its commands. The
# note's own tests and bench compile them as well.
set(QTR_NOTE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/receivingnote.h
    ${CMAKE_CURRENT_LIST_DIR}/receivingnote.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notelayout.h
    ${CMAKE_CURRENT_LIST_DIR}/notelayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/notepdf.h
    ${CMAKE_CURRENT_LIST_DIR}/notepdf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/noterenderer.h
    ${CMAKE_CURRENT_LIST_DIR}/noterenderer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/noteoutput.h
    ${CMAKE_CURRENT_LIST_DIR}/noteoutput.cpp
)
