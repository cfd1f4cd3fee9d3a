/*
 * Edits a date as dd/MM/yyyy under an input mask and turns it into a QDate or an OLE date number.
 * The field is either blank, incomplete or impossible, or a valid date; Text() and date() report
 * this without complaint, while DateValue() and ValidateDate() show an error and abort on the
 * middle state. Typing and the calendar popup both end in textChanged, which recolours the text.
 */
#include "host/dateeditor.h"

#include "host/dispatch.h"
#include "host/errors.h"
#include "core/internal/calendarpopup.h"
#include "core/internal/glyphs.h"

#include "records/oledate.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>

namespace host {

namespace {

// Each 9 takes a digit, the slashes are fixed and _ marks an empty place.
const QString dateMask = QStringLiteral("99/99/9999;_");
const QChar blankChar = QLatin1Char('_');
const QString dateFormat = QStringLiteral("dd/MM/yyyy");

QString notADate(const QString &shown)
{
    return QStringLiteral("\"%1\" não é uma data válida.").arg(shown);
}

} // namespace

DateEditor::DateEditor(QWidget *parent)
    : MaskEdit(parent)
    , m_weekDays{QStringLiteral("Dom"), QStringLiteral("Seg"), QStringLiteral("Ter"),
                 QStringLiteral("Qua"), QStringLiteral("Qui"), QStringLiteral("Sex"),
                 QStringLiteral("Sáb")}
{
    QLineEdit::setInputMask(dateMask);
    QAction *calendar = addAction(QIcon(QPixmap::fromImage(calendarGlyph())),
                                  QLineEdit::TrailingPosition);
    calendar->setObjectName(QStringLiteral("qtrCalendarButton"));
    calendar->setText(QStringLiteral("Calendário")); // its button's accessible name
    calendar->setToolTip(QStringLiteral("Calendário"));
    // Exceptions must not leave a slot and reach Qt's event loop; dispatch turns them into an
    // error box.
    connect(calendar, &QAction::triggered, this, [this] { dispatch([this] { showCalendar(); }); });
    connect(this, &QLineEdit::textChanged, this, [this] { refreshColour(); });
    refreshColour();
}

DateEditor::~DateEditor() = default;

QImage DateEditor::calendarGlyph()
{
    return internal::calendarGlyph();
}

QString DateEditor::Text() const
{
    // An untouched field shows "__/__/____", which has no digit and so gives an empty string; in a
    // partial date the blanks stay as spaces, so SetText can put each digit back in its place.
    QString shown = displayText();
    shown.replace(blankChar, QLatin1Char(' '));
    for (QChar c : std::as_const(shown)) {
        if (c.isDigit())
            return shown;
    }
    return QString();
}

void DateEditor::SetText(const QString &text)
{
    QString typed = text;
    // Blanks of a stored partial text go back into their places.
    typed.replace(QLatin1Char(' '), blankChar);
    bool anyDigit = false;
    for (QChar c : std::as_const(typed))
        anyDigit = anyDigit || c.isDigit();
    if (!anyDigit)
        Clear();
    else
        MaskEdit::SetText(typed);
}

bool DateEditor::isBlank() const
{
    return Text().isEmpty();
}

// Invalid for blank, incomplete and impossible input alike, such as 31/02/2025; isBlank() tells
// the first case apart.
QDate DateEditor::date() const
{
    const QString typed = Text();
    if (typed.isEmpty())
        return QDate();
    return QDate::fromString(typed, dateFormat);
}

void DateEditor::setDate(const QDate &date)
{
    if (!date.isValid())
        Clear();
    else
        SetText(date.toString(dateFormat));
}

// Blank gives 0, which callers test as no date. Otherwise the last line is reached with a valid
// date only: 01/01/2025 gives 45658.
double DateEditor::DateValue()
{
    if (isBlank())
        return 0;
    ValidateDate();
    return records::toOleDate(date());
}

void DateEditor::ValidateDate()
{
    // Blank passes; a caller that requires a date checks for that itself, as Vd_Datas does.
    if (isBlank() || date().isValid())
        return;
    const QString shown = displayText();
    SetFocus();
    ShowErrorAndAbort(notADate(shown));
}

void DateEditor::setValidDateColor(const QColor &color)
{
    m_validColor = color;
    refreshColour();
}

void DateEditor::setWeekDayNames(const QStringList &names)
{
    // Sunday comes first, as in the default list. A wrong count leaves the old names in place.
    if (names.size() != 7) {
        throw Failure(QStringLiteral("O calendário precisa de 7 nomes de dia da semana "
                                     "(recebeu %1).")
                          .arg(names.size()));
    }
    m_weekDays = names;
}

void DateEditor::showCalendar()
{
    auto *popup = new internal::CalendarPopup(m_weekDays, date(), this);
    connect(popup, &internal::CalendarPopup::picked, this,
            [this](const QDate &day) { dispatch([&] { setDate(day); }); });
    popup->show();
    popup->setFocus(Qt::PopupFocusReason);
}

void DateEditor::refreshColour()
{
    setTextColor(date().isValid() ? m_validColor : clWindowText);
}

} // namespace host
