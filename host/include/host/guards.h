#pragma once

#include "host/export.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <initializer_list>

class QWidget;

namespace records {
class RecordSet;
}

namespace host {

// Clean-up guards for the module's handlers: a handler that changes shared
// state (cursor, busy indicator, suspended views) takes a guard, so the state
// is put back on every way out, a failure or a SilentAbort included, and the
// failure travels on unchanged.

// Restores the screen cursor (SetScreenCursor) on scope exit to the value
// it had when the guard was made, or to `restoreTo` when given.
class QTR_HOST_EXPORT CursorGuard
{
public:
    CursorGuard();
    // Sets `cursor` now (e.g. crHourGlass).
    explicit CursorGuard(int cursor);
    CursorGuard(int cursor, int restoreTo);
    ~CursorGuard();
    CursorGuard(const CursorGuard &) = delete;
    CursorGuard &operator=(const CursorGuard &) = delete;

private:
    int m_restoreTo;
};

// Hides the busy indicator (HideBusy) on scope exit: on every exit, or only
// when the scope is left by a failure. Hiding when none is shown does
// nothing, so an explicit HideBusy() before the end is harmless.
class QTR_HOST_EXPORT BusyGuard
{
public:
    enum class Hide { Always, OnFailure };

    explicit BusyGuard(Hide when = Hide::Always);
    // Shows the indicator now (ShowBusy) and hides it as `when` says.
    BusyGuard(QWidget *window, int kind, const QString &text, Hide when = Hide::Always);
    ~BusyGuard();
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

private:
    Hide m_when;
    int m_uncaught;
};

// Counted suspension of view updates (DisableControls / EnableControls) on
// one or more record sets, ending only the suspensions this guard made.
// Each level suspends every set in the order given; the constructor makes the
// first level. suspend() adds a nested level, resume() ends the innermost
// level early (nothing when none is left), and the destructor ends every
// level still in force, innermost first, each in the order the sets were
// given. A set destroyed meanwhile is skipped.
//
// Resuming may run a data source's state-change handler. When that fails in
// the destructor while no other failure is travelling, the remaining levels
// are still ended and the first failure is rethrown; while another failure is
// travelling (stack unwinding) it is dropped, so the original one goes on.
class QTR_HOST_EXPORT ControlsGuard
{
public:
    explicit ControlsGuard(records::RecordSet &set);
    explicit ControlsGuard(std::initializer_list<records::RecordSet *> sets);
    ~ControlsGuard() noexcept(false);
    ControlsGuard(const ControlsGuard &) = delete;
    ControlsGuard &operator=(const ControlsGuard &) = delete;

    void suspend();
    void resume();
    int levels() const { return m_levels; }

private:
    QList<QPointer<records::RecordSet>> m_sets;
    int m_levels = 0;
    int m_uncaught;
};

} // namespace host
