#pragma once

#include <QFrame>
#include <QString>

namespace host::internal {

// The default presenter's busy indicator: a framed box with the text,
// centred over its window (a small top-level box when there is none).
// Its dynamic property "paintCount" counts the paint events it has had, so
// tests can tell that it was painted.
class BusyIndicator : public QFrame
{
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *window);
    ~BusyIndicator() override;

    // Shows the text and paints it now, without running the event loop.
    void present(const QString &text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();
    QString m_text;
};

} // namespace host::internal
