// The receipt window and the filter dialog from the keyboard: Enter confirms
// the dialog through the confirm command's own rule, F4 opens the search of
// a field with a lookup button, the side commands answer their keys (named
// in their tooltips), and a clerk runs the whole job, from the branch codes
// to a confirmed receipt, without the mouse.

#include "world.h"

#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/dateeditor.h"
#include "host/filterdialogbase.h"
#include "host/lookupbutton.h"
#include "host/testing/gridactions.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "records/recordset.h"

#include <QAction>
#include <QApplication>
#include <QAction>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::checkNoModalLeft;
using e2e::startWorld;
using e2e::child;
using Kind = host::Presenter::Kind;

namespace {

void typeDate(QWidget *dialog, const char *name, const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char('/'));
    World::retype(child<QLineEdit>(dialog, name), digits);
}

// Types a key into whatever holds the focus, as the keyboard does.
void pressInFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    pressKey(focus, key, modifiers);
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void enterConfirmsTheDialog_data();
    void enterConfirmsTheDialog();
    void f4OpensTheBranchSearch_data();
    void f4OpensTheBranchSearch();
    void f4OnTheOperationTypeList();
    void sideCommandKeys();
    void ctrlF4LeavesWhateverTheFramesCloseKeys_data();
    void ctrlF4LeavesWhateverTheFramesCloseKeys();
    void gridTipsNameTheKeys();
    void searchKeyOpensTheFilter_data();
    void searchKeyOpensTheFilter();
    void searchFromTheBranchPanelChecksTheBranches();
    void escAfterTabLeavesTheCursorWhereTheTabTookIt();
    void theWholeJobWithoutTheMouse();
    void anUnknownBranchIsToldOnce_data();
    void anUnknownBranchIsToldOnce();

private:
    records::RecordSet *set(const char *name) const { return m_world->find<records::RecordSet>(name); }
    std::unique_ptr<World> m_world;
};

void KeyboardTest::initTestCase()
{
    startWorld(m_world);
}

void KeyboardTest::cleanupTestCase()
{
    m_world.reset();
}

void KeyboardTest::init()
{
    // Every operation type, whatever the test before picked.
    m_world->variable<QString>("stListaTpOp") = QStringLiteral("T");
    m_world->presenter().clear();
    m_world->clearCalls();
}

void KeyboardTest::cleanup()
{
    checkNoModalLeft();
    QVERIFY(!m_world->presenter().busyShown);
}

void KeyboardTest::enterConfirmsTheDialog_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("entryFrom");
    QTest::addColumn<QString>("entryTo");
    QTest::addColumn<QString>("message"); // empty: the fetch is made
    QTest::addColumn<QString>("focus");   // where the rule leaves it

    QTest::newRow("valid, Return") << int(Qt::Key_Return) << "01/01/2025" << "28/02/2025" << ""
                                   << "";
    QTest::newRow("valid, keypad Enter") << int(Qt::Key_Enter) << "01/01/2025" << "28/02/2025"
                                         << "" << "";
    QTest::newRow("valid, F10") << int(Qt::Key_F10) << "01/01/2025" << "28/02/2025" << "" << "";
    QTest::newRow("start blank") << int(Qt::Key_Return) << "" << "28/02/2025"
                                 << "Data inicial deve ser informada" << "depDtEntrIni";
    QTest::newRow("end before start") << int(Qt::Key_Return) << "28/02/2025" << "01/01/2025"
                                      << "Data final deve ser maior ou igual a data inicial"
                                      << "depDtEntrFin";
    QTest::newRow("no date") << int(Qt::Key_Return) << "01/01/2025" << "31/02/2025"
                             << "\"31/02/2025\" não é uma data válida." << "depDtEntrFin";
}

void KeyboardTest::enterConfirmsTheDialog()
{
    QFETCH(int, key);
    QFETCH(QString, entryFrom);
    QFETCH(QString, entryTo);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    QStringList texts;
    QString focusAfter;
    bool open = true;
    int calls = -1;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        typeDate(dialog, "depDtEntrIni", entryFrom);
        typeDate(dialog, "depDtEntrFin", entryTo);
        // The focus stays in the last editor typed, as the clerk leaves it.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("depDtEntrFin"));
        m_world->presenter().clear();
        m_world->clearCalls();
        pressInFocus(Qt::Key(key));
        texts = m_world->presenter().texts();
        open = dialog->isVisible();
        calls = int(m_world->calls().size());
        if (QApplication::focusWidget())
            focusAfter = QApplication::focusWidget()->objectName();
        if (open)
            dialog->Close();
    }));
    if (message.isEmpty()) {
        QCOMPARE(texts, QStringList());
        QVERIFY(!open);
        QCOMPARE(calls, 1);
        QCOMPARE(set("cdsNotas")->recordCount(), 4);
    } else {
        QCOMPARE(texts, QStringList{message});
        QVERIFY(open);
        QCOMPARE(calls, 0);
        QCOMPARE(focusAfter, focus);
    }
}

void KeyboardTest::f4OpensTheBranchSearch_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::newRow("origin") << "medFilialSaida" << "edtNmFilSaid";
    QTest::newRow("destination") << "medFilialDestino" << "edtNmFilDestino";
}

void KeyboardTest::f4OpensTheBranchSearch()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    auto *code = m_world->window()->findChild<QLineEdit *>(field);
    focusByUser(code);
    m_world->presenter().clear();
    m_world->presenter().rowAnswers = {1}; // the second branch by code: 0002
    pressKey(code, Qt::Key_F4);
    QCOMPARE(m_world->presenter().choices.size(), 1);
    QCOMPARE(m_world->presenter().choices[0].title, QStringLiteral("Pesquisar"));
    QCOMPARE(code->text(), QStringLiteral("0002"));
    QCOMPARE(m_world->window()->findChild<QLineEdit *>(name)->text(), e2e::data::Centro);
    QCOMPARE(QApplication::focusWidget(), code);

}

void KeyboardTest::f4OnTheOperationTypeList()
{
    int choices = -1;
    bool lookupEnabled = false;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        auto *todos = child<QWidget>(dialog, "rdbTodos");
        focusByUser(todos);
        // The arrow selects "Lista", whose rule enables the lookup.
        pressKey(todos, Qt::Key_Down);
        QWidget *lista = QApplication::focusWidget();
        QCOMPARE(lista->objectName(), QStringLiteral("rdbLista"));
        lookupEnabled = child<host::LookupButton>(dialog, "btpPesqTipOp")->Enabled();
        m_world->presenter().clear();
        m_world->presenter().rowsAnswers = {QList<int>{0}};
        pressKey(lista, Qt::Key_F4);
        choices = int(m_world->presenter().choices.size());
        dialog->Close();
    }));
    QVERIFY(lookupEnabled);
    QCOMPARE(choices, 1);
    QCOMPARE(m_world->variable<QString>("stListaTpOp"), QStringLiteral("51"));
}

void KeyboardTest::sideCommandKeys()
{
    auto *window = m_world->window();
    auto *help = m_world->find<host::CommandButton>("sbtHelp");
    auto *confirm = m_world->find<host::CommandButton>("sbtConfirma");
    auto *quit = m_world->find<host::CommandButton>("sbtCancel");
    QCOMPARE(help->toolTip(), QStringLiteral("Ajuda (F1)"));
    QCOMPARE(confirm->toolTip(), QStringLiteral("Confirma (F10)"));
    QCOMPARE(quit->toolTip(), QStringLiteral("Sair (Ctrl+F4)"));
    QCOMPARE(static_cast<QWidget *>(m_world->find<host::LookupButton>("btpPesqFilSaid"))->toolTip(),
             QStringLiteral("Pesquisar (F4)"));
    QCOMPARE(m_world->find<host::LookupButton>("btpPesqFilSaid")->Hint(), QStringLiteral("Pesquisar"));

    QString tips;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        tips = dialog->sbtConfirma->toolTip() + " | " + dialog->sbtCancel->toolTip();
        dialog->Close();
    }));
    QCOMPARE(tips, QStringLiteral("Confirma (Enter, F10) | Cancela (Esc)"));

    // F10 with the confirm command disabled does nothing, as a click would.
    QVERIFY(!confirm->Enabled());
    m_world->clearCalls();
    m_world->presenter().clear();
    pressInFocus(Qt::Key_F10);
    QCOMPARE(m_world->calls().size(), 0);
    QCOMPARE(m_world->presenter().texts(), QStringList());

    // Ctrl+F4 closes the window as "Sair" does; entering the module brings
    // it back as it was.
    pressInFocus(Qt::Key_F4, Qt::ControlModifier);
    QVERIFY(!window->isVisible());
    m_world->module().iniProc();
    QVERIFY(window->isVisible());
    QVERIFY(activate(window->window()));
}

void KeyboardTest::ctrlF4LeavesWhateverTheFramesCloseKeys_data()
{
    // The MDI frame's close keys are the platform's: the offscreen platform
    // gives Windows' (Ctrl+F4 among them), X11 gives Ctrl+W alone.
    QTest::addColumn<bool>("asOnX11");
    QTest::newRow("as the platform gives them") << false;
    QTest::newRow("as on X11") << true;
}

void KeyboardTest::ctrlF4LeavesWhateverTheFramesCloseKeys()
{
    QFETCH(bool, asOnX11);
    auto *window = m_world->window();
    auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(frame && frame->systemMenu());
    QAction *closeAction = nullptr;
    for (QAction *action : frame->systemMenu()->actions()) {
        if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
            closeAction = action;
    }
    QVERIFY(closeAction);
    const QList<QKeySequence> keys = closeAction->shortcuts();
    if (asOnX11)
        closeAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W)});

    focusByUser(m_world->find<QLineEdit>("medFilialSaida"));
    pressInFocus(Qt::Key_F4, Qt::ControlModifier);
    const bool closedByCtrlF4 = !window->isVisible();
    if (!closedByCtrlF4)
        window->close();
    m_world->module().iniProc();
    QVERIFY(activate(window->window()));

    // The platform's own key still closes as well.
    focusByUser(m_world->find<QLineEdit>("medFilialSaida"));
    pressInFocus(Qt::Key_W, Qt::ControlModifier);
    const bool closedByCtrlW = !window->isVisible();
    closeAction->setShortcuts(keys);
    m_world->module().iniProc();
    QVERIFY(activate(window->window()));

    QVERIFY(closedByCtrlF4);
    QVERIFY(closedByCtrlW);
    QCOMPARE(m_world->presenter().texts(), QStringList());
}

void KeyboardTest::gridTipsNameTheKeys()
{
    for (const char *name : {"dbgNotas", "dbgItens"}) {
        auto *grid = m_world->find<host::DataGrid>(name);
        QVERIFY2(grid->toolTip().contains(QLatin1String("Enter (ou clique duplo) no Status")), name);
        QCOMPARE(grid->viewport()->toolTip(), grid->toolTip());
    }
    QVERIFY(m_world->find<host::DataGrid>("dbgNotas")->toolTip().contains(QStringLiteral("Espaço")));
}

void KeyboardTest::searchKeyOpensTheFilter_data()
{
    QTest::addColumn<QString>("from");    // where the focus is when F5 comes
    QTest::addColumn<bool>("fetchFirst"); // the lists loaded before
    QTest::newRow("origin code") << "medFilialSaida" << false;
    QTest::newRow("destination code") << "medFilialDestino" << false;
    QTest::newRow("invoice grid") << "dbgNotas" << true;
    QTest::newRow("item grid") << "dbgItens" << true;
}

void KeyboardTest::searchKeyOpensTheFilter()
{
    QFETCH(QString, from);
    QFETCH(bool, fetchFirst);
    QString error;
    if (fetchFirst)
        QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                                QDate(2025, 2, 28), &error),
                 qPrintable(error));
    else
        m_world->typeBranches(QStringLiteral("1"), QStringLiteral("2"));
    auto *start = m_world->window()->findChild<QWidget *>(from);
    QVERIFY(start);
    focusByUser(start);
    QCOMPARE(QApplication::focusWidget(), start);
    m_world->presenter().clear();
    const int rows = set("cdsNotas")->isOpen() ? set("cdsNotas")->recordCount() : -1;

    auto *search = m_world->window()->findChild<QAction *>(QStringLiteral("actBuscar"));
    QVERIFY(search);
    QCOMPARE(search->text(), QStringLiteral("&Buscar"));
    QCOMPARE(search->shortcut(), QKeySequence(Qt::Key_F5));

    bool opened = false;
    bool closedByEsc = false;
    onNextModal([&](QDialog *dialog) {
        opened = dialog->objectName() == QLatin1String("frmFiltroRecebRemes");
        pressInFocus(Qt::Key_Escape);
        closedByEsc = !dialog->isVisible();
        if (!closedByEsc)
            dialog->reject();
    });
    pressKey(start, Qt::Key_F5);
    settle();
    QVERIFY(opened);
    QVERIFY(closedByEsc);
    QCOMPARE(m_world->presenter().texts(), QStringList());
    // Back where the clerk was, nothing fetched, nothing lost.
    QCOMPARE(QApplication::focusWidget(), start);
    QCOMPARE(set("cdsNotas")->isOpen() ? set("cdsNotas")->recordCount() : -1, rows);
}

void KeyboardTest::searchFromTheBranchPanelChecksTheBranches()
{
    // An unknown origin: the panel's rule refuses it as on Tab, and no
    // dialog opens.
    m_world->typeBranches(QStringLiteral("1"), QStringLiteral("2"));
    auto *destination = m_world->find<QLineEdit>("medFilialDestino");
    auto *origin = m_world->find<QLineEdit>("medFilialSaida");
    focusByUser(destination);
    m_world->presenter().clear();
    // Written without its exit rule: as if typed and never left.
    origin->setText(QStringLiteral("0999"));
    bool opened = false;
    onNextModal([&](QDialog *dialog) {
        opened = true;
        dialog->reject();
    });
    pressKey(destination, Qt::Key_F5);
    settle();
    QVERIFY(!opened);
    clearModalActions();
    QCOMPARE(m_world->presenter().texts(), QStringList{QStringLiteral("Filial não cadastrada")});
    QCOMPARE(QApplication::focusWidget(), origin);
}

void KeyboardTest::escAfterTabLeavesTheCursorWhereTheTabTookIt()
{
    // Leaving the panel by Tab opens the dialog; Esc gives the cursor back
    // to the invoice grid the Tab went to, and a Tab from there goes on
    // round the window without opening the dialog again.
    m_world->typeBranches(QStringLiteral("1"), QStringLiteral("2"));
    auto *destination = m_world->find<QLineEdit>("medFilialDestino");
    focusByUser(destination);
    int dialogs = 0;
    onNextModal([&](QDialog *dialog) {
        ++dialogs;
        pressInFocus(Qt::Key_Escape);
        if (dialog->isVisible())
            dialog->reject();
    });
    pressTab(destination);
    settle();
    QCOMPARE(dialogs, 1);
    QCOMPARE(QApplication::focusWidget(), m_world->find<QWidget>("dbgNotas"));
    clearModalActions();
}

void KeyboardTest::theWholeJobWithoutTheMouse()
{
    auto *origin = m_world->find<QLineEdit>("medFilialSaida");
    // Into the panel once; from then on only keys.
    focusByUser(origin);
    origin->selectAll();
    pressKey(origin, Qt::Key_Delete);
    QTest::keyClicks(origin, QStringLiteral("1"));
    pressTab(origin);
    QWidget *destination = QApplication::focusWidget();
    QCOMPARE(destination->objectName(), QStringLiteral("medFilialDestino"));
    static_cast<QLineEdit *>(destination)->selectAll();
    pressKey(destination, Qt::Key_Delete);
    QTest::keyClicks(destination, QStringLiteral("2"));

    bool closed = false;
    onNextModal([&](QDialog *dialog) {
        QWidget *editor = QApplication::focusWidget();
        // Tab to the entry dates: start, end.
        while (editor && editor->objectName() != QLatin1String("depDtEntrIni")) {
            pressTab(editor);
            editor = QApplication::focusWidget();
        }
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("01012025"));
        pressTab(editor);
        editor = QApplication::focusWidget();
        QCOMPARE(editor->objectName(), QStringLiteral("depDtEntrFin"));
        QTest::keyClicks(editor, QStringLiteral("28022025"));
        pressKey(editor, Qt::Key_Return);
        closed = !dialog->isVisible();
        if (!closed)
            dialog->reject();
    });
    pressTab(destination); // leaving the panel opens the dialog
    QVERIFY2(closed, qPrintable(m_world->presenter().texts().join(" | ")));
    QCOMPARE(set("cdsNotas")->recordCount(), 4);

    // The focus is in the invoice grid, on the marker: mark the first two
    // invoices and confirm.
    auto *grid = m_world->find<host::DataGrid>("dbgNotas");
    QCOMPARE(QApplication::focusWidget(), grid);
    pressGridKey(grid, Qt::Key_Home);
    pressGridKey(grid, Qt::Key_Space);
    pressGridKey(grid, Qt::Key_Down);
    pressGridKey(grid, Qt::Key_Space);
    m_world->clearCalls();
    m_world->presenter().clear();
    pressKey(grid, Qt::Key_F10);
    QCOMPARE(m_world->calls().size(), 1);
    QCOMPARE(m_world->calls()[0].method, QStringLiteral("GeraEntrada"));
    QCOMPARE(m_world->presenter().messages.size(), 1);
}

void KeyboardTest::anUnknownBranchIsToldOnce_data()
{
    QTest::addColumn<bool>("throughTheDialog"); // the filter dialog opened and left by Esc first
    QTest::addColumn<int>("answer");            // the key that closes each box
    QTest::newRow("after the filter dialog, OK by Enter") << true << int(Qt::Key_Return);
    QTest::newRow("after the filter dialog, Esc") << true << int(Qt::Key_Escape);
    QTest::newRow("straight from the field") << false << int(Qt::Key_Return);
}

// The clerk's boxes are real here: the box takes the focus and gives it back
// when it closes, which is what a recording presenter never does.
void KeyboardTest::anUnknownBranchIsToldOnce()
{
    QFETCH(bool, throughTheDialog);
    QFETCH(int, answer);
    auto *origin = m_world->find<QLineEdit>("medFilialSaida");
    auto *destination = m_world->find<QLineEdit>("medFilialDestino");
    if (throughTheDialog) {
        World::retype(origin, QStringLiteral("1"));
        pressTab(origin);
        QCOMPARE(QApplication::focusWidget(), destination);
        static_cast<QLineEdit *>(destination)->selectAll();
        QTest::keyClicks(destination, QStringLiteral("3"));
        bool opened = false;
        onNextModal([&](QDialog *dialog) {
            opened = qobject_cast<host::FilterDialogBase *>(dialog) != nullptr;
            pressInFocus(Qt::Key_Escape);
        });
        pressTab(destination);
        QVERIFY(opened);
        QCOMPARE(m_world->presenter().texts(), QStringList());
        // Round the window until the origin has the cursor again.
        for (int i = 0; i < 20 && QApplication::focusWidget() != origin; ++i)
            pressTab(m_world->window());
        QCOMPARE(QApplication::focusWidget(), origin);
        QCOMPARE(origin->selectedText(), origin->text()); // Tab selects the whole code
    } else {
        World::retype(origin, QString());
    }

    std::unique_ptr<host::Presenter> recording = host::setPresenter(nullptr);
    QStringList boxes;
    bool focusInBox = true;
    // Each box is answered as the clerk does (OK by Enter, or Esc); from the third on
    // the code is made valid, so that a box that keeps coming back ends.
    constexpr int answered = 4;
    for (int i = 0; i < answered; ++i) {
        onNextModal([&, i](QDialog *dialog) {
            auto *box = qobject_cast<QMessageBox *>(dialog);
            boxes << (box ? box->text() : dialog->objectName());
            focusInBox = focusInBox && QApplication::focusWidget()
                         && QApplication::focusWidget()->window() == dialog;
            if (i >= 2)
                origin->setText(QStringLiteral("0001"));
            pressInFocus(Qt::Key(answer));
        });
    }
    QTest::keyClicks(origin, QStringLiteral("0101"));
    pressTab(origin);
    settle(100);
    const int waiting = pendingModalActions();
    clearModalActions();
    host::setPresenter(std::move(recording));

    QCOMPARE(boxes, QStringList{QStringLiteral("Filial não cadastrada")});
    QCOMPARE(waiting, answered - 1);
    QVERIFY(focusInBox);
    QCOMPARE(QApplication::focusWidget(), origin);
    QCOMPARE(origin->text(), QStringLiteral("0101"));
    QVERIFY(m_world->find<QLineEdit>("edtNmFilSaid")->text().isEmpty());
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
