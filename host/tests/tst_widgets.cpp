#include "host/colors.h"
#include "host/commandbutton.h"
#include "host/errors.h"
#include "host/groupbox.h"
#include "host/image.h"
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
} // namespace

class WidgetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void changeRunsWhenTheTextDiffers();
    void changeFailureTravelsFromCodeOnly();
    void maskAndMaxLength();
    void editColour();
    void radioClickWhenBecomingSelected();
    void radioClickFailureTravelsFromCode();
    void commandButton();
    void alignedPanelsLayOutLikeTheReceiptWindow();
    void alignFollowsResizeAndVisibility();
    void imageHoldsItsPicture();
};

void WidgetsTest::changeRunsWhenTheTextDiffers()
{
    QWidget window;
    auto *edit = new host::MaskEdit(&window);
    QStringList seen;
    edit->onChange = [&](QObject *sender) {
        QCOMPARE(sender, edit);
        seen << edit->Text();
    };

    edit->setText(QStringLiteral("0001"));
    edit->setText(QStringLiteral("0001")); // same text: no change
    edit->SetText(QStringLiteral("12"));
    edit->Clear();
    edit->Clear();
    QCOMPARE(seen, (QStringList{"0001", "12", ""}));

    seen.clear();
    QVERIFY(showAndActivate(&window));
    typeText(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(seen, (QStringList{"a", "ab", "a"}));
}

void WidgetsTest::changeFailureTravelsFromCodeOnly()
{
    PresenterScope recorder;
    QWidget window;
    auto *edit = new host::MaskEdit(&window);
    edit->onChange = [](QObject *) { throw host::Failure(QStringLiteral("nome não apagado")); };

    QVERIFY_THROWS_EXCEPTION(host::Failure, edit->setText(QStringLiteral("1")));
    QCOMPARE(edit->Text(), QStringLiteral("1")); // the text itself was written
    QVERIFY(recorder->messages.isEmpty());

    QVERIFY(showAndActivate(&window));
    typeText(edit, QStringLiteral("2"));
    QCOMPARE(edit->Text(), QStringLiteral("12"));
    QCOMPARE(recorder->texts(), QStringList{"nome não apagado"});
}

void WidgetsTest::maskAndMaxLength()
{
    QWidget window;
    auto *code = new host::MaskEdit(&window);
    code->setMaxLength(4);
    QVERIFY(showAndActivate(&window));
    typeText(code, QStringLiteral("123456"));
    QCOMPARE(code->Text(), QStringLiteral("1234"));
    QCOMPARE(code->MaxLength(), 4);

    auto *masked = new host::MaskEdit(&window);
    masked->show();
    int changes = 0;
    masked->onChange = [&](QObject *) { ++changes; };
    masked->setEditMask(QStringLiteral("9.99;_"));
    QCOMPARE(masked->EditMask(), QStringLiteral("9.99;_"));
    QCOMPARE(masked->Text(), QStringLiteral(".")); // the mask's separator is text
    QCOMPARE(changes, 1);
    changes = 0;
    masked->setText(QStringLiteral("123"));
    QCOMPARE(masked->Text(), QStringLiteral("1.23"));
    QCOMPARE(changes, 1);
}

void WidgetsTest::editColour()
{
    host::Edit edit;
    edit.setColor(host::clBtnFace);
    edit.setEnabled(false);
    QCOMPARE(edit.color(), host::clBtnFace);
    QCOMPARE(edit.palette().color(QPalette::Disabled, QPalette::Base), host::clBtnFace);
    QVERIFY(!edit.isEnabled());
}

void WidgetsTest::radioClickWhenBecomingSelected()
{
    QWidget window;
    auto *todos = new host::RadioButton(QStringLiteral("Todos"), &window);
    todos->setGeometry(5, 5, 100, 20);
    auto *lista = new host::RadioButton(QStringLiteral("Lista"), &window);
    lista->setGeometry(5, 30, 100, 20);
    QStringList clicks;
    todos->onClick = [&](QObject *sender) {
        QCOMPARE(sender, todos);
        clicks << "todos";
    };
    lista->onClick = [&](QObject *) { clicks << "lista"; };

    todos->setChecked(true);
    QCOMPARE(clicks, QStringList{"todos"});
    todos->setChecked(true); // already selected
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

    QVERIFY_THROWS_EXCEPTION(host::SilentAbort, lista->setChecked(true));
    QCOMPARE(recorder->texts(), QStringList{"sem lista"});

    todos->setChecked(true);
    QVERIFY(showAndActivate(&window));
    click(lista, indicator); // by the user: reported by the dispatcher, nothing escapes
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
        QCOMPARE(sender, button);
        ++clicks;
        throw host::Failure(QStringLiteral("falhou"));
    };
    QVERIFY(showAndActivate(&window));
    focusByUser(edit);

    click(button);
    QCOMPARE(clicks, 1);
    QCOMPARE(recorder->texts(), QStringList{"falhou"});
    QCOMPARE(QApplication::focusWidget(), edit); // a command never takes the focus

    button->setEnabled(false);
    QVERIFY(!button->Enabled());
    click(button);
    QCOMPARE(clicks, 1);

    QVERIFY_THROWS_EXCEPTION(host::Failure, button->Click());
    QCOMPARE(clicks, 2);
}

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
    QCOMPARE(right->geometry(), QRect(245, 40, 55, 160));
    QCOMPARE(fill->geometry(), QRect(0, 40, 245, 160));

    parent.resize(400, 300);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QCOMPARE(fill->geometry(), QRect(0, 40, 345, 260));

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
    QCOMPARE(image.pictureWidth(), 15);
    QCOMPARE(image.pictureHeight(), 16);
    QCOMPARE(image.picture().pixelColor(0, 0), host::clOlive);
    QCOMPARE(image.geometry(), QRect(563, 42, 17, 17));
}

QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
