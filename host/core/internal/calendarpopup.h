#pragma once

#include <QDate>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace host::internal {

// The date editor's month calendar: a popup with the month's days in seven
// columns under the given week-day names (Sunday first), the previous and
// next month buttons, and the keyboard (arrows move the day, Page Up/Down
// the month, Enter chooses, Esc closes). Choosing a day emits picked() and
// closes the popup, which then deletes itself.
class CalendarPopup : public QWidget
{
    Q_OBJECT

public:
    CalendarPopup(const QStringList &weekDays, const QDate &selected, QWidget *anchor);
    ~CalendarPopup() override;

    QDate selectedDate() const { return m_selected; }
    QDate shownMonth() const { return m_month; }
    // The cell rectangle of a day shown, for tests and for painting.
    QRect dayRect(const QDate &date) const;

Q_SIGNALS:
    void picked(const QDate &date);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QDate firstShown() const;
    void showMonth(const QDate &anyDayOfMonth);
    void select(const QDate &date);
    void choose(const QDate &date);

    QStringList m_weekDays;
    QDate m_month;
    QDate m_selected;
    QLabel *m_title;
};

} // namespace host::internal
