/*
 * Pins down how the host widgets behave when code drives them and when a user does. Compile-time
 * checks first make sure that the Qt or lower-case names of an operation do not compile through a
 * host class; the test slots then run the widgets themselves. A recurring theme is where a
 * handler's exception goes: a write or click by code throws back to its caller, while the same
 * handler run by simulated input ends as a message in the recording presenter. The slots share no
 * state through the class, so each can run alone.
 */
#include "host/childwindowbase.h"
#include "host/colors.h"
#include "host/commandbutton.h"
#include "host/dateeditor.h"
#include "host/errors.h"
#include "host/filterdialogbase.h"
#include "host/groupbox.h"
#include "host/hostquery.h"
#include "host/image.h"
#include "host/label.h"
#include "host/lookupbutton.h"
#include "host/maskedit.h"
#include "host/panel.h"
#include "host/radiobutton.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include <QApplication>
#include <QTest>

using namespace host::testing;

namespace {
// Where a user clicks a radio button: on its indicator.
const QPoint indicator(6, 10);

// One name per operation: through a host widget only the host's operation
// compiles; Qt's twin stays reachable through the Qt base, for Qt's own code.
template<typename W>
concept QtTextWrites = requires(W *w) { w->setText(QString()); } || requires(W *w) { w->clear(); }
    || requires(W *w) { w->insert(QString()); } || requires(W *w) { w->paste(); }
    || requires(W *w) { w->undo(); } || requires(W *w) { w->setInputMask(QString()); }
    || requires(W *w) { w->setMaxLength(1); } || requires(W *w) { w->text(); };
// Both overloads are probed, since a widget that hides only one of them would still let Qt's focus
// call through. As in the other concepts, the alternatives are joined with ||, so a single name
// that compiles makes it true and its negation demands that all of them fail.
template<typename W>
concept QtFocus = requires(W *w) { w->setFocus(); } || requires(W *w) { w->setFocus(Qt::TabFocusReason); };
template<typename W>
concept QtChecks = requires(W *w) { w->setChecked(true); } || requires(W *w) { w->toggle(); }
    || requires(W *w) { w->click(); } || requires(W *w) { w->isChecked(); };
template<typename W>
concept QtClicksOrEnables = requires(W *w) { w->click(); } || requires(W *w) { w->animateClick(); }
    || requires(W *w) { w->setEnabled(true); } || requires(W *w) { w->isEnabled(); };
// Covers labels and buttons (text) as well as group boxes (title), so one negated check serves all
// three kinds of widget.
template<typename W>
concept QtCaptions = requires(W *w) { w->setText(QString()); } || requires(W *w) { w->text(); }
    || requires(W *w) { w->setTitle(QString()); } || requires(W *w) { w->title(); };
template<typename W>
concept QtTips = requires(W *w) { w->setToolTip(QString()); } || requires(W *w) { w->toolTip(); };

// A single reachable Qt name breaks the build here, before a test runs.
static_assert(!QtTextWrites<host::Edit> && !QtTextWrites<host::MaskEdit>
              && !QtTextWrites<host::DateEditor>);
static_assert(!QtFocus<host::Edit> && !QtFocus<host::DateEditor> && !QtFocus<host::RadioButton>);
static_assert(!QtChecks<host::RadioButton> && !QtCaptions<host::RadioButton>);
static_assert(!QtClicksOrEnables<host::CommandButton> && !QtCaptions<host::CommandButton>);
static_assert(!QtClicksOrEnables<host::LookupButton> && !QtTips<host::LookupButton>);
static_assert(!QtCaptions<host::Label> && !QtCaptions<host::GroupBox>);
// The counter-check: the same concepts must hold for the Qt bases. Without it, a mistyped
// expression would make a concept false for every type, and the negated checks above would pass
// without proving anything.
static_assert(QtTextWrites<QLineEdit> && QtFocus<QWidget> && QtChecks<QAbstractButton>
              && QtClicksOrEnables<QAbstractButton> && QtCaptions<QLabel> && QtTips<QWidget>);

// The windows and the host query: Show(), Close(), SetCaption(), IsEmpty(),
// Active() are the only names of their operations.
template<typename W>
concept QtShowsOrCloses = requires(W *w) { w->show(); } || requires(W *w) { w->close(); };
template<typename W>
concept LowerCaseCaption = requires(W *w) { w->setCaption(QString()); };
// Reading the state counts too: isEmpty() and isOpen() must be as unreachable through the host
// query as close().
template<typename Q>
concept RecordSetNames = requires(Q *q) { q->close(); } || requires(Q *q) { q->isEmpty(); }
    || requires(Q *q) { q->isOpen(); };
static_assert(!QtShowsOrCloses<host::ChildWindowBase> && QtShowsOrCloses<QWidget>);
static_assert(!LowerCaseCaption<host::ChildWindowBase> && !LowerCaseCaption<host::FilterDialogBase>);
// The second half again proves that the concept can be true, here on the record set.
static_assert(!RecordSetNames<host::HostQuery> && RecordSetNames<records::RecordSet>);

using Write = std::function<void(host::MaskEdit *)>;
} // namespace

// Lets the data table carry a function object: addColumn<Write> and QFETCH need the type known to
// Qt's meta-type system. It stands outside the unnamed namespace because the macro specialises a
// Qt template at global scope.
Q_DECLARE_METATYPE(Write)

class WidgetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeRunsWhenTheTextDiffers();
    void changeFailureTravelsFromCodeOnly();
    void maskAndMaxLength();
    // Qt Test pairs this slot with its test by the _data suffix, so the two must be renamed
    // together.
    void everyWriteByCodeLetsTheChangeFailureTravel_data();
    void everyWriteByCodeLetsTheChangeFailureTravel();
    void editColour();
    void radioClickWhenBecomingSelected();
    void radioClickFailureTravelsFromCode();
    void commandButton();
    void alignedPanelsLayOutLikeTheReceiptWindow();
    void alignFollowsResizeAndVisibility();
    void imageHoldsItsPicture();
};

// Logs the text each handler run sees. As the handler reads edit->Text(), the list also proves
// that the new text is in place before onChange runs.
void WidgetsTest::changeRunsWhenTheTextDiffers()
{
    QWidget window;
    auto *edit = new host::MaskEdit(&window);
    QStringList seen;
    edit->onChange = [&](QObject *sender) {
        seen << (sender == edit ? edit->Text() : QStringLiteral("another sender"));
    };

    edit->SetText(QStringLiteral("0001"));
    edit->SetText(QStringLiteral("0001")); // same text: no change
    edit->SetText(QStringLiteral("12"));
    // The first Clear() turns "12" into an empty text and counts; the second finds it empty
    // already. Five writes therefore leave three entries.
    edit->Clear();
    edit->Clear();
    QCOMPARE(seen, (QStringList{"0001", "12", ""}));

    seen.clear();
    QVERIFY(showAndActivate(&window));
    // Typing reports per key: "a", then "ab", and Backspace brings back "a".
    typeText(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(seen, (QStringList{"a", "ab", "a"}));
}

// Runs one throwing handler twice, first through SetText() and then through the keyboard, to show
// that the caller decides where the failure ends up.
void WidgetsTest::changeFailureTravelsFromCodeOnly()
{
    // Declared before the window, so it is still in place while the widgets are destroyed.
    PresenterScope recorder;
    QWidget window;
    auto *edit = new host::MaskEdit(&window);
    edit->onChange = [](QObject *) { throw host::Failure(QStringLiteral("nome não apagado")); };

    QVERIFY_THROWS_EXCEPTION(host::Failure, edit->SetText(QStringLiteral("1")));
    QCOMPARE(edit->Text(), QStringLiteral("1")); // the text itself was written
    QVERIFY(recorder->messages.isEmpty());

    QVERIFY(showAndActivate(&window));
    // The typed "2" joins the "1" that the failed SetText() left behind, giving "12". No exception
    // reaches this function, and exactly one message is recorded.
    typeText(edit, QStringLiteral("2"));
    QCOMPARE(edit->Text(), QStringLiteral("12"));
    QCOMPARE(recorder->texts(), QStringList{"nome não apagado"});
}

void WidgetsTest::maskAndMaxLength()
{
    QWidget window;
    auto *code = new host::MaskEdit(&window);
    code->SetMaxLength(4);
    QVERIFY(showAndActivate(&window));
    // Six keys are sent and the last two are refused, which leaves "1234".
    typeText(code, QStringLiteral("123456"));
    QCOMPARE(code->Text(), QStringLiteral("1234"));
    QCOMPARE(code->MaxLength(), 4);

    auto *masked = new host::MaskEdit(&window);
    // A child created after its parent is visible stays hidden until it is shown itself.
    masked->show();
    int changes = 0;
    masked->onChange = [&](QObject *) { ++changes; };
    // Setting the mask alone changes the text from empty to ".", so onChange must run once
    // although no text was passed.
    masked->SetEditMask(QStringLiteral("9.99;_"));
    QCOMPARE(masked->EditMask(), QStringLiteral("9.99;_"));
    QCOMPARE(masked->Text(), QStringLiteral(".")); // the mask's separator is text
    QCOMPARE(changes, 1);
    changes = 0;
    // The plain digits are poured into the mask: 1, the separator, then 23. The whole write counts
    // as one change, not one per character.
    masked->SetText(QStringLiteral("123"));
    QCOMPARE(masked->Text(), QStringLiteral("1.23"));
    QCOMPARE(changes, 1);
}

// Every way module code can change an edit's text runs onChange before it
// returns, and the handler's failure reaches the code, not an error box.
void WidgetsTest::everyWriteByCodeLetsTheChangeFailureTravel_data()
{
    // The values streamed into each row below must follow this column order and these types.
    QTest::addColumn<bool>("dateEditor");
    QTest::addColumn<QString>("before");
    QTest::addColumn<Write>("write");
    QTest::addColumn<QString>("after"); // the text written all the same

    // The rows receive a MaskEdit pointer; this cast makes them call the date editor's own
    // operations. It is valid only because each row using it sets dateEditor to true, which makes
    // the test build a DateEditor.
    const auto date = [](host::MaskEdit *edit) { return static_cast<host::DateEditor *>(edit); };
    QTest::newRow("SetText") << false << QString()
                             << Write([](host::MaskEdit *e) { e->SetText("0001"); })
                             << QStringLiteral("0001");
    QTest::newRow("Clear") << false << QStringLiteral("0001")
                           << Write([](host::MaskEdit *e) { e->Clear(); }) << QString();
    // The same write through a pointer to the base class, to show that the result does not depend
    // on the static type the calling code holds.
    QTest::newRow("SetText through Edit")
        << false << QString()
        << Write([](host::MaskEdit *e) { static_cast<host::Edit *>(e)->SetText("0001"); })
        << QStringLiteral("0001");
    // The existing "123" is reformatted to "1.23", so changing the mask is a write too.
    QTest::newRow("SetEditMask") << false << QStringLiteral("123")
                                 << Write([](host::MaskEdit *e) { e->SetEditMask("9.99;_"); })
                                 << QStringLiteral("1.23");
    // Lowering the limit below the current length cuts five characters to four, "00012" to "0001",
    // and that must be reported like any other change.
    QTest::newRow("SetMaxLength cuts") << false << QStringLiteral("00012")
                                       << Write([](host::MaskEdit *e) { e->SetMaxLength(4); })
                                       << QStringLiteral("0001");
    QTest::newRow("date SetText") << true << QString()
                                  << Write([=](host::MaskEdit *e) { date(e)->SetText("01/02/2026"); })
                                  << QStringLiteral("01/02/2026");
    // An unfinished date is kept as given, blanks included, instead of being refused or emptied.
    QTest::newRow("date SetText, partial")
        << true << QString()
        << Write([=](host::MaskEdit *e) { date(e)->SetText("12/0 /    "); })
        << QStringLiteral("12/0 /    ");
    QTest::newRow("date SetText through Edit")
        << true << QString()
        << Write([](host::MaskEdit *e) { static_cast<host::Edit *>(e)->SetText("12/0 /    "); })
        << QStringLiteral("12/0 /    ");
    // A cleared date reads as an empty text without its separators, unlike the masked edit in
    // maskAndMaxLength(), whose empty text is ".".
    QTest::newRow("date Clear") << true << QStringLiteral("01/02/2026")
                                << Write([=](host::MaskEdit *e) { date(e)->Clear(); }) << QString();
    // Day and month differ on purpose: 4 March must give "04/03/2026", so swapping them would fail
    // the row.
    QTest::newRow("date setDate")
        << true << QString()
        << Write([=](host::MaskEdit *e) { date(e)->setDate(QDate(2026, 3, 4)); })
        << QStringLiteral("04/03/2026");
}

// Runs once per row: sets the starting text, attaches a handler that throws, performs the write
// and compares the text left behind.
void WidgetsTest::everyWriteByCodeLetsTheChangeFailureTravel()
{
    QFETCH(bool, dateEditor);
    QFETCH(QString, before);
    QFETCH(Write, write);
    QFETCH(QString, after);

    PresenterScope recorder;
    QWidget window;
    host::MaskEdit *edit = dateEditor ? new host::DateEditor(&window) : new host::MaskEdit(&window);
    // Written before the handler is attached, so this write neither counts nor throws.
    edit->SetText(before);
    // Makes sure the row really starts from its stated text; otherwise a write might change
    // nothing, or something else.
    QCOMPARE(edit->Text(), before);
    int changes = 0;
    edit->onChange = [&](QObject *) {
        // Counted before the throw, so that failed runs are included.
        ++changes;
        throw host::Failure(QStringLiteral("nome não apagado"));
    };

    QVERIFY_THROWS_EXCEPTION(host::Failure, write(edit));
    QCOMPARE(edit->Text(), after);
    // Exactly one run per write; a change announced twice would fail here.
    QCOMPARE(changes, 1);
    QVERIFY(recorder->messages.isEmpty());
}

void WidgetsTest::editColour()
{
    host::Edit edit;
    edit.setColor(host::clBtnFace);
    edit.setEnabled(false);
    QCOMPARE(edit.color(), host::clBtnFace);
    // Qt keeps separate colours for each widget state, so the disabled group is checked by itself:
    // the chosen colour must survive disabling.
    QCOMPARE(edit.palette().color(QPalette::Disabled, QPalette::Base), host::clBtnFace);
    QVERIFY(!edit.isEnabled());
}

void WidgetsTest::radioClickWhenBecomingSelected()
{
    QWidget window;
    auto *todos = new host::RadioButton(QStringLiteral("Todos"), &window);
    // Both buttons have the same parent, so selecting one deselects the other. Their rectangles do
    // not overlap (the first ends above y = 25, the second starts at 30), so each click hits one
    // button.
    todos->setGeometry(5, 5, 100, 20);
    auto *lista = new host::RadioButton(QStringLiteral("Lista"), &window);
    lista->setGeometry(5, 30, 100, 20);
    QStringList clicks;
    todos->onClick = [&](QObject *sender) {
        clicks << (sender == todos ? "todos" : "another sender");
    };
    lista->onClick = [&](QObject *) { clicks << "lista"; };

    todos->SetChecked(true);
    QCOMPARE(clicks, QStringList{"todos"});
    todos->SetChecked(true); // already selected
    QCOMPARE(clicks, QStringList{"todos"});
    lista->SetChecked(true); // todos loses it without a click of its own
    QCOMPARE(clicks, (QStringList{"todos", "lista"}));
    QVERIFY(!todos->Checked());

    QVERIFY(showAndActivate(&window));
    clicks.clear();
    click(lista, indicator); // already selected
    QCOMPARE(clicks, QStringList());
    click(todos, indicator);
    QCOMPARE(clicks, QStringList{"todos"});
    QVERIFY(todos->Checked());
    focusByUser(todos);
    pressKey(todos, Qt::Key_Down); // arrows select too
    QVERIFY(lista->Checked());
    QCOMPARE(clicks, (QStringList{"todos", "lista"}));
}

void WidgetsTest::radioClickFailureTravelsFromCode()
{
    PresenterScope recorder;
    QWidget window;
    auto *todos = new host::RadioButton(QStringLiteral("Todos"), &window);
    todos->setGeometry(5, 5, 100, 20);
    auto *lista = new host::RadioButton(QStringLiteral("Lista"), &window);
    lista->setGeometry(5, 30, 100, 20);
    lista->onClick = [](QObject *) { host::ShowErrorAndAbort(QStringLiteral("sem lista")); };

    // The message is recorded before the exception arrives here, unlike host::Failure in the edit
    // tests, which reaches the caller with nothing recorded.
    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, lista->SetChecked(true));
    QCOMPARE(recorder->texts(), QStringList{"sem lista"});

    // Moves the selection away from lista, because a click on a selected button runs no onClick.
    todos->SetChecked(true);
    QVERIFY(showAndActivate(&window));
    click(lista, indicator); // by the user: reported by the dispatcher, nothing escapes
    // One more entry, not two: the abort that escapes the handler adds no message of its own to
    // the one already shown.
    QCOMPARE(recorder->texts(), (QStringList{"sem lista", "sem lista"}));
}

void WidgetsTest::commandButton()
{
    PresenterScope recorder;
    QWidget window;
    auto *edit = new host::Edit(&window);
    edit->setGeometry(5, 5, 80, 21);
    auto *button = new host::CommandButton(QStringLiteral("Confirma"), &window);
    button->setGeometry(5, 40, 47, 36);
    int clicks = 0;
    button->onClick = [&](QObject *sender) {
        if (sender == button) // so the counts check the sender too
            ++clicks;
        throw host::Failure(QStringLiteral("falhou"));
    };
    QVERIFY(showAndActivate(&window));
    // Gives the focus a known owner, so the check after the click can tell whether the button took
    // it.
    focusByUser(edit);

    click(button);
    QCOMPARE(clicks, 1);
    QCOMPARE(recorder->texts(), QStringList{"falhou"});
    QCOMPARE(QApplication::focusWidget(), edit); // a command never takes the focus

    button->SetEnabled(false);
    QVERIFY(!button->Enabled());
    // Being disabled stops the user's click, so the count stays at 1.
    click(button);
    QCOMPARE(clicks, 1);

    // Click() from code runs the handler even though the button is still disabled, and the failure
    // comes back to the caller.
    QVERIFY_THROWS_EXCEPTION(host::Failure, button->Click());
    QCOMPARE(clicks, 2);
}

// Starts each panel at the place it should end up in, so the test fails if aligning shifts the
// designed layout by even a pixel.
void WidgetsTest::alignedPanelsLayOutLikeTheReceiptWindow()
{
    host::GroupBox group;
    group.resize(693, 447);
    auto *filtro = new host::Panel(&group);
    filtro->setBevelOuter(host::Panel::Bevel::None);
    filtro->setGeometry(2, 15, 689, 58);
    filtro->setAlign(host::Align::Top);
    auto *notas = new host::Panel(&group);
    notas->setBevelOuter(host::Panel::Bevel::Raised);
    notas->setBevelInner(host::Panel::Bevel::Lowered);
    notas->setGeometry(2, 73, 689, 199);
    // The Client panel is aligned before the Bottom one exists, yet must still get only what the
    // others leave: 447 high less 15 above and 2 below is 430, and 430 - 58 - 173 = 199.
    notas->setAlign(host::Align::Client);
    auto *itens = new host::Panel(&group);
    itens->setBevelOuter(host::Panel::Bevel::None);
    itens->setGeometry(2, 272, 689, 173);
    itens->setAlign(host::Align::Bottom);
    auto *grid = new QWidget(notas);
    host::setAlign(grid, host::Align::Client);
    auto *grid2 = new QWidget(itens);
    host::setAlign(grid2, host::Align::Client);

    QCOMPARE(filtro->geometry(), QRect(2, 15, 689, 58));
    QCOMPARE(notas->geometry(), QRect(2, 73, 689, 199));
    QCOMPARE(itens->geometry(), QRect(2, 272, 689, 173));
    // Two bevels take 2 pixels from each side, so 689 x 199 becomes 685 x 195. The panel without
    // bevels below gives its child the full area.
    QCOMPARE(grid->geometry(), QRect(2, 2, 685, 195));
    QCOMPARE(grid2->geometry(), QRect(0, 0, 689, 173));
}

void WidgetsTest::alignFollowsResizeAndVisibility()
{
    QWidget parent;
    parent.resize(300, 200);
    auto *top = new host::Panel(&parent);
    top->resize(300, 40);
    top->setAlign(host::Align::Top);
    auto *right = new host::Panel(&parent);
    right->resize(55, 10);
    right->setAlign(host::Align::Right);
    auto *fill = new host::Panel(&parent);
    fill->setAlign(host::Align::Client);
    // The right panel keeps its width of 55, so x is 300 - 55 = 245. It starts below the top panel
    // at 40 and is 200 - 40 = 160 high; the Client panel gets the remaining 245 x 160.
    QCOMPARE(right->geometry(), QRect(245, 40, 55, 160));
    QCOMPARE(fill->geometry(), QRect(0, 40, 245, 160));

    // Qt holds back the resize event of a hidden widget until it is shown, so the new layout is
    // checked only after the window is exposed: 400 - 55 = 345 and 300 - 40 = 260.
    parent.resize(400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(fill->geometry(), QRect(0, 40, 345, 260));

    // A hidden panel gives up its strip, so the fill grows to the full 300; once shown again at 60
    // high, it leaves 240.
    top->hide();
    QCOMPARE(fill->geometry(), QRect(0, 0, 345, 300));
    top->show();
    top->resize(400, 60);
    QCOMPARE(fill->geometry(), QRect(0, 60, 345, 240));
}

void WidgetsTest::imageHoldsItsPicture()
{
    host::Image image;
    image.setGeometry(563, 42, 17, 17);
    image.setVisible(false);
    QImage picture(15, 16, QImage::Format_ARGB32);
    picture.fill(host::clOlive);
    image.setPicture(picture);
    // The picture's own size is reported, not the 17 x 17 of the widget, and the last check shows
    // that the widget does not shrink to fit the picture.
    QCOMPARE(image.pictureWidth(), 15);
    QCOMPARE(image.pictureHeight(), 16);
    QCOMPARE(image.picture().pixelColor(0, 0), host::clOlive);
    QCOMPARE(image.geometry(), QRect(563, 42, 17, 17));
}

// Creates the QApplication that widgets need before running the slots. The moc file is included
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
