#pragma once

#include "host/align.h"
#include "host/export.h"
#include "host/focusevents.h"

#include <QColor>
#include <QWidget>

namespace host {

// A container with the platform's bevels and alignment, and enter/exit
// events for the focus moving into or out of it as a whole (see
// FocusEvents). Its client area, shared by aligned children, is its
// rectangle less the border width and one pixel per bevel.
class QTR_HOST_EXPORT Panel : public QWidget, public FocusEvents
{
    Q_OBJECT

public:
    enum class Bevel { None, Raised, Lowered };

    explicit Panel(QWidget *parent = nullptr);
    ~Panel() override;

    void setBevelOuter(Bevel bevel);
    void setBevelInner(Bevel bevel);
    Bevel bevelOuter() const { return m_outer; }
    Bevel bevelInner() const { return m_inner; }

    // Centred caption, empty by default.
    void SetCaption(const QString &caption);
    QString Caption() const { return m_caption; }

    void setColor(const QColor &color);
    QColor color() const;

    void setAlign(Align align) { host::setAlign(this, align); }
    Align align() const { return alignOf(this); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateInsets();
    Bevel m_outer = Bevel::Raised;
    Bevel m_inner = Bevel::None;
    QString m_caption;
};

} // namespace host
