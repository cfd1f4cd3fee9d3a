# Core of the host layer: failure plumbing, presenter, busy indicator and
# cursor, functions and host values, focus events, widgets, base windows.
set(_core ${CMAKE_CURRENT_LIST_DIR})
list(APPEND QTR_HOST_SOURCES
    ${_core}/align.cpp
    ${_core}/busy.cpp
    ${_core}/childwindowbase.cpp
    ${_core}/commandbutton.cpp
    ${_core}/dateeditor.cpp
    ${_core}/dispatch.cpp
    ${_core}/edit.cpp
    ${_core}/errors.cpp
    ${_core}/events.cpp
    ${_core}/filterdialogbase.cpp
    ${_core}/focusevents.cpp
    ${_core}/fonts.cpp
    ${_core}/functions.cpp
    ${_core}/groupbox.cpp
    ${_core}/guards.cpp
    ${_core}/hostcontext.cpp
    ${_core}/image.cpp
    ${_core}/keyedtextlist.cpp
    ${_core}/label.cpp
    ${_core}/maskedit.cpp
    ${_core}/modal.cpp
    ${_core}/panel.cpp
    ${_core}/presenter.cpp
    ${_core}/radiobutton.cpp
    ${_core}/screen.cpp
    ${_core}/internal/busyindicator.cpp
    ${_core}/internal/calendarpopup.cpp
    ${_core}/internal/glyphs.cpp
    ${_core}/internal/mdiframe.cpp
    ${_core}/internal/messageboxpresenter.cpp
    # Headers with Q_OBJECT that have no source of their own.
    ${_core}/internal/focustracker.h
)
unset(_core)
