#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

// Tells what a keyboard-wedge scanner types from what the clerk types, by
// timing: a scanner sends a code's characters a few milliseconds apart and
// ends it with Enter or Tab; no one types that fast for long.
//
// Installed on the application, it looks at the key presses meant for its
// window's widgets, and for a modal window or popup shown while its window
// is the active one (a message over the window must not eat a scan's Enter).
// Each printable key press there is held back; when the next comes within
// gapMs it joins it, and an Enter or Tab within gapMs after at least
// minLength of them makes the run a scan: scanned() is emitted and none of
// its keys reaches a widget. A run that stops (gapMs without a key) or that
// a slower key breaks was typed: its presses are delivered to the widgets
// they were meant for, in order, so typing only waits gapMs (or until the
// focus moves or a click comes, which it must not overtake).
//
// Key presses the host's busy gate would drop (a server call running) come
// through the host's key tap: a scan among them is kept, typing is dropped
// as the gate drops it. Times are the window system's event times where
// they are given (so keys queued during a call keep their spacing), the
// monotonic clock otherwise.
class WedgeDetector : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultGapMs = 30;
    static constexpr int defaultMinLength = 4;

    // Watches the keys meant for `window` while enabled; starts disabled.
    explicit WedgeDetector(QWidget *window, QObject *parent = nullptr);
    ~WedgeDetector() override;
    WedgeDetector(const WedgeDetector &) = delete;
    WedgeDetector &operator=(const WedgeDetector &) = delete;

    // On: installs the filters. Off: delivers what it holds, removes them.
    void setEnabled(bool on);
    bool isEnabled() const { return m_enabled; }
    void setGapMs(int ms) { m_gapMs = ms; }
    // Where the pause is read at each key instead, for a setting that may
    // change at any time: 0 or less turns the detector off for that key.
    void setGapSource(std::function<int()> source) { m_gapSource = std::move(source); }
    int gapMs() const { return m_gapMs; }
    void setMinLength(int length) { m_minLength = length; }
    // Milliseconds of a monotonic clock, for tests; the real one when unset.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // Whether it holds keys of a run not yet decided.
    bool isHolding() const { return !m_held.empty(); }
    // Decides the run now: delivers the held presses as typing.
    void flush();

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void scanned(const QString &code);

private:
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QKeyEvent> event;
        bool fromGate; // came through the busy gate: dropped, not delivered
    };

    bool inScope(QObject *watched) const;
    bool refreshGap();
    bool isWindowActive() const;
    bool takePress(QObject *watched, QKeyEvent *key, bool fromGate);
    qint64 timeOf(const QKeyEvent *key) const;
    void deliverHeld();

    QPointer<QWidget> m_window;
    bool m_enabled = false;
    bool m_delivering = false;
    int m_gapMs = defaultGapMs;
    int m_minLength = defaultMinLength;
    std::function<qint64()> m_clock;
    std::function<int()> m_gapSource;
    std::vector<Held> m_held;
    QString m_text;
    qint64 m_lastTime = 0;
    QTimer m_timeout;

    class GateTap;
    std::unique_ptr<GateTap> m_gateTap;
};
