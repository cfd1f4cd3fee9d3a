#pragma once

#include "host/export.h"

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

    void SetCaption(const QString &caption) { QLabel::setText(caption); }
    QString Caption() const { return QLabel::text(); }
    void setBold(bool bold);
    void setTextColor(const QColor &color);

    QString text() const = delete;
    void setText(const QString &) = delete;
};

} // namespace host
