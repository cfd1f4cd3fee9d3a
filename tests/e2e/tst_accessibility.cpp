// What assistive tools read is what the clerk sees: every command and field
// of the receipt window and of the filter dialog has an accessible name of
// its own (not its component name), and the grids' header data, as the
// accessibility tree reads it, gives each column's title, not its field.

#include "world.h"

#include "host/datagrid.h"
#include "host/filterdialogbase.h"
#include "host/testing/modal.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLineEdit>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::startWorld;

namespace {

// Commands and fields without a name of their own, as "objectName: name".
QStringList unnamed(QWidget *window)
{
    // Collects the offenders instead of stopping at the first, so that a comparison with an empty
    // list prints them when it fails.
    QStringList missing;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        // The search covers all descendants, but only buttons, line edits and item views are held
        // to the rule; labels and panels are passed over.
        const bool control = qobject_cast<QAbstractButton *>(widget)
            || qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractItemView *>(widget);
        // Widgets without an object name, or with Qt's own qt_ prefix, are parts of other widgets
        // or internals and are not reported.
        if (!control || widget->objectName().isEmpty()
            || widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(widget);
        const QString name = item ? item->text(QAccessible::Name) : QString();
        // A widget without an accessible interface has an empty name here, so it is reported as
        // well.
        if (name.trimmed().isEmpty() || name == widget->objectName())
            missing << widget->objectName() + QStringLiteral(": ") + name;
    }
    return missing;
}

QStringList headerTitles(host::DataGrid *grid)
{
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(grid);
    QStringList titles;
    // This text matches no expected list, so the comparison fails and shows the reason.
    if (!table || !table->tableInterface())
        return {QStringLiteral("no accessible table")};
    // Columns are taken in model order and hidden ones are left out, so the expected lists name
    // just the columns the clerk can see.
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        if (!grid->isColumnHidden(c))
            titles << table->tableInterface()->columnDescription(c);
    }
    return titles;
}

} // namespace

// Runs the checks on one world shared by all tests: initTestCase starts it and cleanupTestCase
// releases it.
class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void everyCommandAndFieldHasAName();
    void gridHeadersGiveTheTitles();

private:
    std::unique_ptr<World> m_world;
};

void AccessibilityTest::initTestCase()
{
    startWorld(m_world);
}

void AccessibilityTest::cleanupTestCase()
{
    m_world.reset();
}

void AccessibilityTest::cleanup()
{
    // Runs after each test, so a failure recorded during a modal dialog is charged to the test
    // that caused it.
    QCOMPARE(takeModalFailures(), QStringList());
}

void AccessibilityTest::everyCommandAndFieldHasAName()
{
    QCOMPARE(unnamed(m_world->window()), QStringList());
    // The general check accepts any name that differs from the component's; this one pins the
    // exact wording for one field.
    QAccessibleInterface *code =
        QAccessible::queryAccessibleInterface(m_world->find<QWidget>("medFilialSaida"));
    QCOMPARE(code->text(QAccessible::Name), QStringLiteral("Código da Filial de Saída"));

    // Gathered while the dialog exists but compared afterwards, because a failing QCOMPARE inside
    // the lambda would leave only the lambda. The QVERIFY matters too: had the dialog not opened,
    // the list would be empty and the comparison would pass.
    QStringList inDialog;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        inDialog = unnamed(dialog);
        dialog->Close();
    }));
    QCOMPARE(inDialog, QStringList());
}

void AccessibilityTest::gridHeadersGiveTheTitles()
{
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                            QDate(2025, 2, 28), &error),
             qPrintable(error));
    // The first title is a check mark, written as an escape. The extra parentheses keep the commas
    // of the braces from splitting the macro's arguments.
    QCOMPARE(headerTitles(m_world->find<host::DataGrid>("dbgNotas")),
             (QStringList{QStringLiteral("\u2714"), "Número do Lançamento", "Data Saída",
                          "Número NF", "Série", "Total NF", "Status"}));
    QCOMPARE(headerTitles(m_world->find<host::DataGrid>("dbgItens")),
             (QStringList{"Produto", "Nome", "Quantidade", "Preço Unit.", "Total", "Status", "Diverg."}));
}

QTEST_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
