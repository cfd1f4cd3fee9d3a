/*
 * A container that paints up to two one-pixel bevels round its edge and a caption centred in it.
 * The bevel setters store their value, recompute the client insets and ask for a repaint;
 * paintEvent then draws from the stored values. The background is left to Qt, which fills it from
 * the Window colour of the palette that setColor changes.
 */
#include "host/panel.h"

#include "host/colors.h"
#include "host/fonts.h"

#include <QPainter>

namespace host {

Panel::Panel(QWidget *parent)
    : QWidget(parent)
    , FocusEvents(this)
{
    setFont(defaultFont());
    setAutoFillBackground(true);
    setColor(clBtnFace);
    updateInsets();
}

Panel::~Panel() = default;

void Panel::setBevelOuter(Bevel bevel)
{
    m_outer = bevel;
    updateInsets();
    update();
}

void Panel::setBevelInner(Bevel bevel)
{
    m_inner = bevel;
    updateInsets();
    update();
}

void Panel::SetCaption(const QString &caption)
{
    m_caption = caption;
    update();
}

void Panel::setColor(const QColor &color)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Window, color);
    setPalette(colours);
}

QColor Panel::color() const
{
    return palette().color(QPalette::Window);
}

void Panel::updateInsets()
{
    // One pixel for each bevel in use: outer Raised with inner None gives 1, both set give 2.
    // paintEvent draws its lines inside this margin.
    const int inset = (m_outer != Bevel::None ? 1 : 0) + (m_inner != Bevel::None ? 1 : 0);
    setClientInsets(this, QMargins(inset, inset, inset, inset));
}

void Panel::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    auto bevel = [&painter](QRect r, Bevel kind) {
        if (kind == Bevel::None)
            return;
        const QColor light = kind == Bevel::Raised ? clWhite : clGray;
        const QColor dark = kind == Bevel::Raised ? clGray : clWhite;
        painter.setPen(light);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn after the light lines, so the dark colour wins the top right and bottom left
        // corner pixels.
        painter.setPen(dark);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    QRect r = rect();
    bevel(r, m_outer);
    if (m_outer != Bevel::None)
        r.adjust(1, 1, -1, -1);
    bevel(r, m_inner);
    if (!m_caption.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, m_caption);
    }
}

} // namespace host
