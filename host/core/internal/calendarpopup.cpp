/*
 * Shows a month as a grid of days in a popup below its anchor and reports the day picked by mouse
 * or keyboard. m_month is the first day of the month on view and m_selected the highlighted day;
 * the arrow buttons change only the month, while select() moves the day and turns the page when it
 * leaves that month. Painting and mouse hits both walk the days from firstShown() and place them
 * with dayRect(), so a click lands on the day drawn there. choose() ends the popup.
 */
#include "core/internal/calendarpopup.h"

#include "host/colors.h"
#include "host/fonts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace host::internal {

namespace {
constexpr int cellWidth = 46;
constexpr int cellHeight = 20;
constexpr int navHeight = 24;
constexpr int headerHeight = 18;
constexpr int margin = 2;
// Six rows fit the worst case: a month of 31 days that starts on a Saturday needs 6 + 31 = 37
// cells, more than five rows hold.
constexpr int weeks = 6;

// Month names come out in Portuguese whatever the system's locale.
const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
} // namespace

CalendarPopup::CalendarPopup(const QStringList &weekDays, const QDate &selected, QWidget *anchor)
    : QWidget(anchor, Qt::Popup)
    , m_weekDays(weekDays)
    , m_selected(selected.isValid() ? selected : QDate::currentDate())
{
    setObjectName(QStringLiteral("qtrCalendarPopup"));
    // close() also deletes the popup, so a plain pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(makeFont(QStringLiteral("MS Sans Serif"), -11));
    setFocusPolicy(Qt::StrongFocus);
    // This comes to 7 * 46 + 4 = 326 by 24 + 18 + 6 * 20 + 4 = 166 pixels.
    setFixedSize(7 * cellWidth + 2 * margin,
                 navHeight + headerHeight + weeks * cellHeight + 2 * margin);

    auto *previous = new QToolButton(this);
    previous->setObjectName(QStringLiteral("qtrPreviousMonth"));
    previous->setArrowType(Qt::LeftArrow);
    previous->setAutoRaise(true);
    // The buttons take no focus, so after a click on one the arrow keys still reach the popup.
    previous->setFocusPolicy(Qt::NoFocus);
    previous->setGeometry(margin, margin, navHeight, navHeight - 2);
    auto *next = new QToolButton(this);
    next->setObjectName(QStringLiteral("qtrNextMonth"));
    next->setArrowType(Qt::RightArrow);
    next->setAutoRaise(true);
    next->setFocusPolicy(Qt::NoFocus);
    next->setGeometry(width() - margin - navHeight, margin, navHeight, navHeight - 2);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_title->setGeometry(margin + navHeight, margin, width() - 2 * (margin + navHeight),
                         navHeight - 2);
    connect(previous, &QToolButton::clicked, this, [this] { showMonth(m_month.addMonths(-1)); });
    connect(next, &QToolButton::clicked, this, [this] { showMonth(m_month.addMonths(1)); });

    showMonth(m_selected);
    if (anchor)
        move(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

CalendarPopup::~CalendarPopup() = default;

void CalendarPopup::showMonth(const QDate &anyDayOfMonth)
{
    // Any day is brought back to the first, which firstShown() relies on to find the weekday the
    // month starts on.
    m_month = QDate(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    QString name = brazil.standaloneMonthName(m_month.month());
    if (!name.isEmpty())
        name[0] = name.at(0).toUpper();
    m_title->setText(QStringLiteral("%1 de %2").arg(name).arg(m_month.year()));
    update();
}

QDate CalendarPopup::firstShown() const
{
    // Sunday first: dayOfWeek() is 1 (Monday) .. 7 (Sunday).
    const int offset = m_month.dayOfWeek() % 7;
    // A month that starts on a Wednesday has offset 3 and opens with three days of the month
    // before; one that starts on a Sunday has 7 % 7 = 0.
    return m_month.addDays(-offset);
}

QRect CalendarPopup::dayRect(const QDate &date) const
{
    // If the 1st is a Wednesday, the 15th has index 3 + 14 = 17: column 3, row 2, so its cell
    // starts at x = 2 + 3 * 46 = 140 and y = 44 + 2 * 20 = 84. A day off the grid gives an empty
    // rectangle, which contains no point.
    const qint64 index = firstShown().daysTo(date);
    if (index < 0 || index >= 7 * weeks)
        return QRect();
    const int column = int(index % 7);
    const int row = int(index / 7);
    return QRect(margin + column * cellWidth, margin + navHeight + headerHeight + row * cellHeight,
                 cellWidth, cellHeight);
}

void CalendarPopup::select(const QDate &date)
{
    if (!date.isValid())
        return;
    m_selected = date;
    // Key_Left on the 1st of March selects the last day of February, so the page turns with it.
    if (date.year() != m_month.year() || date.month() != m_month.month())
        showMonth(date);
    update();
}

void CalendarPopup::choose(const QDate &date)
{
    m_selected = date;
    // Emitted before close(), so directly connected slots run while the popup is still open.
    emit picked(date);
    close();
}

void CalendarPopup::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), clWindow);
    painter.setPen(clGray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const int headerTop = margin + navHeight;
    painter.fillRect(QRect(margin, headerTop, 7 * cellWidth, headerHeight), clBtnFace);
    painter.setPen(clWindowText);
    for (int column = 0; column < 7; ++column) {
        const QRect cell(margin + column * cellWidth, headerTop, cellWidth, headerHeight);
        // The list must start with Sunday to match the columns; value() gives an empty heading if
        // it is short.
        painter.drawText(cell, Qt::AlignCenter, m_weekDays.value(column));
    }
    const QDate today = QDate::currentDate();
    QDate day = firstShown();
    for (int i = 0; i < 7 * weeks; ++i, day = day.addDays(1)) {
        const QRect cell = dayRect(day);
        // The month number is enough: 42 days cannot reach the same month of another year.
        const bool inMonth = day.month() == m_month.month();
        if (day == m_selected) {
            painter.fillRect(cell.adjusted(1, 1, -1, -1), clHighlight);
            painter.setPen(clHighlightText);
        } else {
            painter.setPen(inMonth ? clWindowText : clGray);
        }
        painter.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
        // Drawn after the fill, so today's frame also shows on the selected day.
        if (day == today) {
            painter.setPen(clMaroon);
            // drawRect() with a thin pen reaches one pixel past the rectangle's width and height,
            // so -2 here ends where the fill's -1 does.
            painter.drawRect(cell.adjusted(1, 1, -2, -2));
        }
    }
}

void CalendarPopup::mousePressEvent(QMouseEvent *event)
{
    QDate day = firstShown();
    for (int i = 0; i < 7 * weeks; ++i, day = day.addDays(1)) {
        if (dayRect(day).contains(event->position().toPoint())) {
            // Greyed days of the neighbouring months can be picked too.
            choose(day);
            return;
        }
    }
    // An open popup also receives presses made outside it, and these dismiss it without picking a
    // day.
    if (!rect().contains(event->position().toPoint())) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CalendarPopup::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: select(m_selected.addDays(-1)); break;
    case Qt::Key_Right: select(m_selected.addDays(1)); break;
    case Qt::Key_Up: select(m_selected.addDays(-7)); break;
    case Qt::Key_Down: select(m_selected.addDays(7)); break;
    // addMonths() cuts the day to the length of the month: from 31 March this gives 28 or 29
    // February, and Page Down then goes to that day in March, not the 31st.
    case Qt::Key_PageUp: select(m_selected.addMonths(-1)); break;
    case Qt::Key_PageDown: select(m_selected.addMonths(1)); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: choose(m_selected); break;
    case Qt::Key_Escape: close(); break;
    default: QWidget::keyPressEvent(event); break;
    }
}

} // namespace host::internal
