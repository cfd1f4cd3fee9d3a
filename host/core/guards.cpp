#include "host/guards.h"

#include "host/busy.h"
#include "host/screen.h"

#include "records/recordset.h"

#include <exception>

namespace host {

CursorGuard::CursorGuard()
    : m_restoreTo(ScreenCursor())
{
}

CursorGuard::CursorGuard(int cursor)
    : m_restoreTo(ScreenCursor())
{
    SetScreenCursor(cursor);
}

CursorGuard::CursorGuard(int cursor, int restoreTo)
    : m_restoreTo(restoreTo)
{
    SetScreenCursor(cursor);
}

CursorGuard::~CursorGuard()
{
    try {
        SetScreenCursor(m_restoreTo);
    } catch (...) {
        // Only known values are ever stored; nothing to put back otherwise.
    }
}

BusyGuard::BusyGuard(Hide when)
    : m_when(when)
    , m_uncaught(std::uncaught_exceptions())
{
}

BusyGuard::BusyGuard(QWidget *window, int kind, const QString &text, Hide when)
    : m_when(when)
    , m_uncaught(std::uncaught_exceptions())
{
    ShowBusy(window, kind, text);
}

BusyGuard::~BusyGuard()
{
    if (m_when == Hide::OnFailure && std::uncaught_exceptions() <= m_uncaught)
        return;
    try {
        HideBusy();
    } catch (...) {
        // A presenter that cannot hide leaves nothing more to undo here.
    }
}

ControlsGuard::ControlsGuard(records::RecordSet &set)
    : ControlsGuard({&set})
{
}

ControlsGuard::ControlsGuard(std::initializer_list<records::RecordSet *> sets)
    : m_uncaught(std::uncaught_exceptions())
{
    for (records::RecordSet *set : sets) {
        if (set)
            m_sets.append(set);
    }
    suspend();
}

ControlsGuard::~ControlsGuard() noexcept(false)
{
    std::exception_ptr first;
    while (m_levels > 0) {
        --m_levels;
        for (const QPointer<records::RecordSet> &set : std::as_const(m_sets)) {
            if (!set)
                continue;
            try {
                set->enableControls();
            } catch (...) {
                if (!first)
                    first = std::current_exception();
            }
        }
    }
    if (first && std::uncaught_exceptions() <= m_uncaught)
        std::rethrow_exception(first);
}

void ControlsGuard::suspend()
{
    // Count the level before the calls, so that a set failing half-way is
    // still resumed by the destructor (resuming an unsuspended set does
    // nothing).
    ++m_levels;
    for (const QPointer<records::RecordSet> &set : std::as_const(m_sets)) {
        if (set)
            set->disableControls();
    }
}

void ControlsGuard::resume()
{
    if (m_levels == 0)
        return;
    --m_levels;
    for (const QPointer<records::RecordSet> &set : std::as_const(m_sets)) {
        if (set)
            set->enableControls();
    }
}

} // namespace host
