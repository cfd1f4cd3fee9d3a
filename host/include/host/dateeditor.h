#pragma once

#include "host/colors.h"
#include "host/export.h"
#include "host/maskedit.h"

#include <QDate>
#include <QImage>
#include <QStringList>

namespace host {

// A date edit: dd/mm/yyyy typed through the mask "99/99/9999" (blanks shown
// as '_'), a calendar button inside the edit at its right end, no time of
// day. The text is shown in validDateColor() while it is a valid date and in
// the window-text colour otherwise.
//
// Text() is "" while nothing is typed, "dd/mm/yyyy" for a complete text and
// the typed text with blanks as spaces for a partial one ("12/0 /    ");
// SetText() takes the same forms back (anything not made of digits in the
// mask's places is dropped by the mask). onChange/onEnter/onExit, and the
// one name per operation, as host::Edit.
class QTR_HOST_EXPORT DateEditor : public MaskEdit
{
    Q_OBJECT

public:
    explicit DateEditor(QWidget *parent = nullptr);
    ~DateEditor() override;

    QString Text() const override;
    void SetText(const QString &text) override;

    // The typed date as an OLE date: days since 30 December 1899, 0 when
    // blank. A text that is no date is refused as ValidateDate() does.
    double DateValue();
    // The typed date; invalid when blank or no date. Never throws.
    QDate date() const;
    void setDate(const QDate &date); // through SetText; an invalid date clears

    // Blank and valid dates pass. A text that is no date ("31/02/2026",
    // "99/99/9999", a partial one) moves the focus to this editor, shows
    // "\"<text>\" não é uma data válida." as an error and ends the user
    // action (ShowErrorAndAbort: a SilentAbort follows).
    void ValidateDate();
    bool isBlank() const;

    void setValidDateColor(const QColor &color);
    QColor validDateColor() const { return m_validColor; }

    // Names over the calendar's seven columns, Sunday first. Anything but
    // seven names throws host::Failure and keeps the current ones.
    void setWeekDayNames(const QStringList &names);
    QStringList weekDayNames() const { return m_weekDays; }

    // Opens the calendar under the edit, on the typed date (today when none);
    // choosing a day writes it as the text. The user's click on the button
    // does the same.
    void showCalendar();

    // The button's 16 x 16 picture: a calendar leaf reading 12 above a
    // downward arrow, on silver.
    static QImage calendarGlyph();

private:
    void refreshColour();
    QColor m_validColor = clBlue;
    QStringList m_weekDays;
};

} // namespace host
