/*
 * Draws a framed box with one line of text, inside the given window or, without one, as a
 * frameless window that stays on top. present() must store the text before it calls place(), which
 * measures it to find the width.
 */
#include "core/internal/busyindicator.h"

#include "host/colors.h"
#include "host/fonts.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace host::internal {

namespace {
constexpr int padding = 16;
constexpr int boxMinWidth = 220;
constexpr int boxHeight = 48;
} // namespace

BusyIndicator::BusyIndicator(QWidget *window)
    : QFrame(window, window ? Qt::Widget
                            : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("qtrBusyIndicator"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    // A child widget does not fill its background by default, and the window's contents would show
    // through the box.
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, clInfoBk);
    colours.setColor(QPalette::WindowText, clWindowText);
    setPalette(colours);
    setFont(makeFont(QStringLiteral("MS Sans Serif"), -11, true));
    setProperty("paintCount", 0);
}

BusyIndicator::~BusyIndicator() = default;

void BusyIndicator::present(const QString &text)
{
    m_text = text;
    place();
    show();
    raise();
    // repaint() paints synchronously; update() would wait for the event loop,
    // which does not run until the work this indicator announces is done.
    repaint();
}

void BusyIndicator::place()
{
    const QFontMetrics metrics(font());
    const int width = qMax(boxMinWidth, metrics.horizontalAdvance(m_text) + 2 * padding);
    if (QWidget *window = parentWidget()) {
        const QRect area = window->rect();
        // Positions are relative to the window here. With a window 200 wide and a text of 300,
        // width is 332: the left edge is raised from -66 to 0 and the box is cut to max(200, 220)
        // = 220.
        setGeometry(qMax(0, (area.width() - width) / 2), qMax(0, (area.height() - boxHeight) / 2),
                    qMin(width, qMax(area.width(), boxMinWidth)), boxHeight);
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A top-level box needs screen coordinates, so the origin of the available area is added.
        setGeometry(area.x() + (area.width() - width) / 2, area.y() + (area.height() - boxHeight) / 2,
                    width, boxHeight);
    } else {
        resize(width, boxHeight);
    }
}

void BusyIndicator::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // The text is inset by 8 a side where place() allowed 16, which leaves room for the frame
    // line.
    painter.drawText(contentsRect().adjusted(padding / 2, 0, -padding / 2, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, m_text);
    setProperty("paintCount", property("paintCount").toInt() + 1);
}

} // namespace host::internal
