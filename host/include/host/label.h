#pragma once

#include "host/export.h"

#include <QLabel>

namespace host {

// A static caption with a transparent background, at the position and size
// the window gives it.
class QTR_HOST_EXPORT Label : public QLabel
{
    Q_OBJECT

public:
    explicit Label(QWidget *parent = nullptr);
    Label(const QString &caption, QWidget *parent = nullptr);
    ~Label() override;

    void setCaption(const QString &caption) { setText(caption); }
    QString Caption() const { return text(); }
    void setBold(bool bold);
    void setTextColor(const QColor &color);
};

} // namespace host
