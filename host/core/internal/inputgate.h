#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace host::internal {

// The user's input while the busy indicator is up is dropped, not queued.
// The work under the indicator runs on the user-interface thread without an
// event loop, so what the user clicks or types meanwhile waits in the
// window system's queue; delivered afterwards it would act on a window that
// has moved on (a second click on a command starting the same work again).
//
// close() (the indicator shown) installs an application event filter that
// drops every input event; drain() delivers every event that is pending,
// the input among them dropped; open() (the indicator hidden) drains and
// removes the filter. A message or chooser shown over the indicator drains
// first and then admits input for the modal window it opens, and for no
// other: the clerk can answer the box, and nothing typed before it reaches
// it.
class InputGate : public QObject
{
public:
    static InputGate &instance();

    void close();
    void open();
    void drain();
    // Opens without draining: the indicator went with the presenter that
    // showed it.
    void reset();
    bool isClosed() const { return m_closed; }

    // While one lives, input for a modal or popup window shown after the
    // gate closed passes (a presenter's box over the busy indicator).
    class Admission
    {
    public:
        Admission();
        ~Admission();
        Admission(const Admission &) = delete;
        Admission &operator=(const Admission &) = delete;
    };

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool admitted(QObject *watched) const;

    bool m_closed = false;
    int m_admissions = 0;
    QPointer<QWidget> m_modalAtClose;
};

} // namespace host::internal
