/*
 * Drives host::DateEditor as a user and as calling code would: digits typed into a shown window,
 * text assigned directly, and days picked in the calendar popup. The _data functions supply rows,
 * and the test function of the same name runs once per row. Where a refusal is expected, a
 * PresenterScope records the messages, so a test can count them and check the exception that
 * follows. Editors that need focus or a popup live in an activated window, while the others are
 * never shown.
 */
#include "host/dateeditor.h"
#include "host/errors.h"
#include "core/internal/calendarpopup.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QAction>
#include <QApplication>
#include <QTest>

using namespace host::testing;

class DateEditorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedText_data();
    void typedText();
    void refusesWhatIsNoDate_data();
    void refusesWhatIsNoDate();
    void textRoundTrip_data();
    void textRoundTrip();
    void validDateColour();
    void weekDayNames();
    void calendarPicksADay();
    void calendarGlyph();
};

void DateEditorTest::typedText_data()
{
    // The digits are typed without separators, in the order day, month, year. The oleDate column
    // is a day count in which 1 January 1900 is 2.0, so 0.0 falls on 30 December 1899.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("oleDate");

    // A blank field is valid and yields 0.0, the same number as a real day, so typedText also
    // checks isBlank to tell the two apart.
    QTest::newRow("nothing") << "" << true << 0.0;
    QTest::newRow("1 Jan 1900") << "01011900" << true << 2.0;
    QTest::newRow("31 Dec 1899") << "31121899" << true << 1.0;
    QTest::newRow("1 Jan 2026") << "01012026" << true << 46023.0;
    // From this day to 1 January 2026 there are 306 days left in 2024, 365 in 2025 and one more:
    // 45351 + 672 = 46023, the value of the row above.
    QTest::newRow("leap day 2024") << "29022024" << true << 45351.0;
    // The 0.0 in refused rows is filler, because typedText reads oleDate just in its valid branch.
    QTest::newRow("no leap day 2026") << "29022026" << false << 0.0;
    QTest::newRow("31 Feb") << "31022026" << false << 0.0;
    QTest::newRow("all nines") << "99999999" << false << 0.0;
    QTest::newRow("month 13") << "01132026" << false << 0.0;
    QTest::newRow("day zero") << "00012026" << false << 0.0;
    // Four digits fill day and month and leave the year blank. Unlike a wholly blank field, this
    // counts as invalid.
    QTest::newRow("partly typed") << "1205" << false << 0.0;
    QTest::newRow("year partly typed") << "120520" << false << 0.0;
}

void DateEditorTest::typedText()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);
    QFETCH(double, oleDate);

    PresenterScope recorder;
    QWidget window;
    // The window owns the editor and destroys it at the end of the test.
    auto *editor = new host::DateEditor(&window);
    editor->setGeometry(5, 5, 100, 21);
    QVERIFY(showAndActivate(&window));
    if (!typed.isEmpty())
        typeText(editor, typed);

    if (valid) {
        editor->ValidateDate();
        QCOMPARE(editor->DateValue(), oleDate);
        QCOMPARE(editor->isBlank(), typed.isEmpty());
        QVERIFY(recorder->messages.isEmpty());
    } else {
        // The message is presented first and SilentAbort is thrown afterwards, so a caller that
        // catches it has nothing left to report.
        QVERIFY_THROWS_EXCEPTION(host::SilentAbort, editor->ValidateDate());
        // DateValue refuses the same way rather than passing a wrong 0.
        QVERIFY_THROWS_EXCEPTION(host::SilentAbort, editor->DateValue());
        // One message comes from ValidateDate and one from DateValue: the second call reports
        // again although the text has not changed.
        QCOMPARE(recorder->messages.size(), 2);
        QVERIFY(!editor->date().isValid());
    }
}

void DateEditorTest::refusesWhatIsNoDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");

    QTest::newRow("31 Feb") << "31/02/2026" << "\"31/02/2026\" não é uma data válida.";
    QTest::newRow("nines") << "99/99/9999" << "\"99/99/9999\" não é uma data válida.";
    // The spaces stand for positions not yet filled. The message shows them as underscores, while
    // Text() gives the spaces back.
    QTest::newRow("partial") << "12/0 /    " << "\"12/0_/____\" não é uma data válida.";
}

void DateEditorTest::refusesWhatIsNoDate()
{
    QFETCH(QString, text);
    QFETCH(QString, message);

    PresenterScope recorder;
    QWidget window;
    // A second field takes the focus first. Without it the editor could already be focused, and
    // the focus check below would not prove that ValidateDate moved it there.
    auto *other = new host::Edit(&window);
    other->setGeometry(5, 40, 100, 21);
    auto *editor = new host::DateEditor(&window);
    editor->setGeometry(5, 5, 100, 21);
    QVERIFY(showAndActivate(&window));
    focusByUser(other);
    // Assigning an impossible date raises nothing; the refusal waits for ValidateDate.
    editor->SetText(text);

    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, editor->ValidateDate());
    // Comparing the whole list also proves that the message was shown once.
    QCOMPARE(recorder->texts(), QStringList{message});
    QCOMPARE(recorder->messages[0].kind, host::Presenter::Kind::Error);
    // The focus was on the editor when the message was shown.
    QCOMPARE(recorder->messages[0].focus.data(), editor);
    QCOMPARE(editor->Text(), text); // nothing typed is lost
}

void DateEditorTest::textRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("blank") << "";
    QTest::newRow("date") << "05/11/2025";
    // Unfilled positions keep their place as spaces, so a half-typed date must come back with its
    // digits in the same columns.
    QTest::newRow("partial") << "05/1 /    ";
}

void DateEditorTest::textRoundTrip()
{
    QFETCH(QString, text);
    host::DateEditor editor;
    // Starting from another date makes each row a real change, the blank one included. The handler
    // is attached afterwards, so this assignment is not recorded.
    editor.SetText(QStringLiteral("01/01/2000"));
    QStringList changes;
    // The handler reads the text at the moment of the call, so the list shows both how often
    // onChange fired and that the new text was already in place.
    editor.onChange = [&](QObject *) { changes << editor.Text(); };
    editor.SetText(text);
    QCOMPARE(editor.Text(), text);
    QCOMPARE(changes, QStringList{text});

    // A fresh editor has no memory of the first, so this shows that Text() alone is enough to
    // restore the state, even a partial one.
    host::DateEditor restored;
    restored.SetText(editor.Text());
    QCOMPARE(restored.Text(), text);
    restored.Clear();
    QVERIFY(restored.isBlank());
    // QString treats a null and an empty string as equal, so this accepts either.
    QCOMPARE(restored.Text(), QString());
}

// The colour is worked out again on each change: the chosen one while the text is a valid date,
// the ordinary window text colour otherwise. Both SetText and setDate must refresh it.
void DateEditorTest::validDateColour()
{
    host::DateEditor editor;
    editor.setValidDateColor(host::clBlue);
    editor.SetText(QStringLiteral("12/05/2026"));
    QCOMPARE(editor.palette().color(QPalette::Active, QPalette::Text), host::clBlue);
    editor.SetText(QStringLiteral("31/02/2026"));
    QCOMPARE(editor.palette().color(QPalette::Active, QPalette::Text), host::clWindowText);
    editor.setDate(QDate(2026, 2, 28));
    QCOMPARE(editor.Text(), QStringLiteral("28/02/2026"));
    QCOMPARE(editor.palette().color(QPalette::Active, QPalette::Text), host::clBlue);
}

void DateEditorTest::weekDayNames()
{
    host::DateEditor editor;
    const QStringList names{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
    editor.setWeekDayNames(names);
    QCOMPARE(editor.weekDayNames(), names);
    // Two names instead of seven are refused with a Failure, and the list set before must survive
    // the refused call.
    QVERIFY_THROWS_EXCEPTION(host::Failure, editor.setWeekDayNames({"Dom", "Seg"}));
    QCOMPARE(editor.weekDayNames(), names);
}

void DateEditorTest::calendarPicksADay()
{
    QWidget window;
    auto *editor = new host::DateEditor(&window);
    editor->setGeometry(5, 5, 120, 21);
    // The names begin with Sunday, which matches the column order checked below.
    editor->setWeekDayNames({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
    editor->SetText(QStringLiteral("10/03/2026"));
    QStringList changes;
    editor->onChange = [&](QObject *) { changes << editor->Text(); };
    QVERIFY(showAndActivate(&window));

    QAction *button = editor->findChild<QAction *>(QStringLiteral("qtrCalendarButton"));
    QVERIFY(button);
    button->trigger();
    auto *popup = window.findChild<host::internal::CalendarPopup *>();
    QVERIFY(popup);
    // The popup may need a few turns of the event loop to appear, hence the retrying check.
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->selectedDate(), QDate(2026, 3, 10));
    // March 2026 starts on a Sunday: the first column.
    QCOMPARE(popup->dayRect(QDate(2026, 3, 1)).left(), popup->dayRect(QDate(2026, 3, 8)).left());
    QVERIFY(popup->dayRect(QDate(2026, 3, 1)).left() < popup->dayRect(QDate(2026, 3, 2)).left());

    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier,
                      popup->dayRect(QDate(2026, 3, 17)).center());
    settle();
    QCOMPARE(editor->Text(), QStringLiteral("17/03/2026"));
    // Picking a day must notify once, not once for each part of the date.
    QCOMPARE(changes, QStringList{"17/03/2026"});
    // The old popup has to be gone before the calendar is opened again, or the next findChild
    // could return it instead of the new one.
    QTRY_VERIFY(!window.findChild<host::internal::CalendarPopup *>());

    // Keyboard: next day, then Enter.
    editor->showCalendar();
    popup = window.findChild<host::internal::CalendarPopup *>();
    QVERIFY(popup);
    // The popup starts from the editor's date, now the 17th, so one step to the right gives the
    // 18th.
    QTest::keyClick(popup, Qt::Key_Right);
    QTest::keyClick(popup, Qt::Key_Enter);
    settle();
    QCOMPARE(editor->Text(), QStringLiteral("18/03/2026"));
}

void DateEditorTest::calendarGlyph()
{
    const QImage glyph = host::DateEditor::calendarGlyph();
    // The size is checked first because the pixel positions below rely on it.
    QCOMPARE(glyph.size(), QSize(16, 16));
    QCOMPARE(glyph.pixelColor(0, 0), host::clSilver);
    QCOMPARE(glyph.pixelColor(15, 15), host::clSilver);
    QCOMPARE(glyph.pixelColor(7, 1), host::clRed);        // the leaf's month band
    QCOMPARE(glyph.pixelColor(7, 12), host::clBlack);     // the arrow under it
    QCOMPARE(glyph.pixelColor(7, 15), host::clBlack);     // its point
    // Two pixels to the left of the point is background again, so the arrow has narrowed by its
    // last row.
    QCOMPARE(glyph.pixelColor(5, 15), host::clSilver);
}

// QTEST_MAIN creates the application object that widgets need. The moc include has to follow
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(DateEditorTest)
#include "tst_dateeditor.moc"
