#pragma once

#include "host/export.h"

#include <QFont>
#include <QLabel>

namespace host {

// A static caption with a transparent background, at the position and size
// the window gives it. Its text is its Caption; QLabel's text() and
// setText() are deleted here (one name per operation, as host::Edit).
class QTR_HOST_EXPORT Label : public QLabel
{
    Q_OBJECT

public:
    explicit Label(QWidget *parent = nullptr);
    Label(const QString &caption, QWidget *parent = nullptr);
    ~Label() override;

    void SetCaption(const QString &caption);
    QString Caption() const { return QLabel::text(); }
    void setBold(bool bold);
    void setTextColor(const QColor &color);
    // A caption wider than the box the layout gives it (the substituted
    // face is wider than the original) is drawn with its letters set closer,
    // down to 85 % of their spacing, rather than clipped; the box stays.
    // Kept as the caption, the size or the font change.
    void setCondenseToFit(bool on);

    QString text() const = delete;
    void setText(const QString &) = delete;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void condense();
    QFont m_font;           // the font as set, before any condensing
    bool m_condense = false;
    bool m_condensing = false;
};

} // namespace host
