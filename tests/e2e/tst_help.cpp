// "Ajuda" and F1 show the active window's help page, kept in the module as
// a resource: what the window is for, the steps, every key its commands
// answer (as their tooltips name them), the pictures and the refusals.

#include "world.h"

#include "host/childwindowbase.h"
#include "host/commandbutton.h"
#include "host/filterdialogbase.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include <QApplication>
#include <QTextDocument>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::checkNoModalLeft;
using e2e::startWorld;

namespace {

QString plainText(const QString &html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// Every key a command of the window names in its tooltip.
QStringList keysOf(QWidget *window)
{
    QStringList keys;
    for (auto *command : window->findChildren<host::CommandButton *>()) {
        for (const QString &key : command->shortcutText().split(QStringLiteral(", "), Qt::SkipEmptyParts))
            keys << key;
    }
    return keys;
}

} // namespace

class HelpTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void receiptWindow_data();
    void receiptWindow();
    void filterDialog();
    void eachCrossSaysWhereItsReasonIs();

private:
    std::unique_ptr<World> m_world;
};

void HelpTest::initTestCase()
{
    startWorld(m_world);
}

void HelpTest::cleanupTestCase()
{
    m_world.reset();
}

void HelpTest::init()
{
    m_world->presenter().clear();
}

void HelpTest::cleanup()
{
    checkNoModalLeft();
}

void HelpTest::receiptWindow_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("Ajuda") << false;
    QTest::newRow("F1") << true;
}

void HelpTest::receiptWindow()
{
    QFETCH(bool, byKey);
    auto *origin = m_world->find<QWidget>("medFilialSaida");
    focusByUser(origin);
    m_world->presenter().clear();
    if (byKey)
        pressKey(origin, Qt::Key_F1);
    else
        click(m_world->find<host::CommandButton>("sbtHelp"));

    const auto &helps = m_world->presenter().helps;
    QCOMPARE(helps.size(), 1);
    QCOMPARE(m_world->presenter().texts(), QStringList()); // no stub box
    QCOMPARE(helps[0].title, QStringLiteral("Ajuda - Recebimento Remessa (QTR41000)"));
    const QString page = plainText(helps[0].html);
    for (const char *part : {"Passo a passo", "Filial de Saída", "Filial Destino", "F4",
                                "Espaço", "Ctrl+Espaço", "Ctrl+L", "Ctrl+Alt", "Ctrl+Delete",
                                "lâmpada verde", "lâmpada vermelha", "cruz vermelha",
                                "Filial não cadastrada", "Nenhuma nota foi marcada pra geração",
                                "Nenhuma nota pendente"})
        QVERIFY2(page.contains(QString::fromUtf8(part)), part);
    const QStringList keys = keysOf(m_world->window());
    QVERIFY(keys.contains(QStringLiteral("F10")));
    for (const QString &key : keys)
        QVERIFY2(page.contains(key), qPrintable(key));
    // The focus is where the clerk left it.
    QCOMPARE(QApplication::focusWidget(), origin);
}

void HelpTest::filterDialog()
{
    QString title;
    QString page;
    QStringList keys;
    QStringList messages;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        m_world->presenter().clear();
        // Its "Ajuda" command is hidden; F1 still opens the page.
        QVERIFY(!dialog->sbtHelp->isVisible());
        pressKey(QApplication::focusWidget(), Qt::Key_F1);
        messages = m_world->presenter().texts();
        if (!m_world->presenter().helps.isEmpty()) {
            title = m_world->presenter().helps[0].title;
            page = plainText(m_world->presenter().helps[0].html);
        }
        keys = keysOf(dialog);
        dialog->Close();
    }));
    QCOMPARE(messages, QStringList());
    QCOMPARE(title, QStringLiteral("Ajuda - Filtro de Recebimento de Remessa (QTR41001)"));
    for (const char *part : {"Data de Entrada", "Data de Emissão", "Tipo de Operação", "F4",
                                "Esc", "Data final deve ser maior ou igual a data inicial",
                                "Tipo de Operação deve ser informado"})
        QVERIFY2(page.contains(QString::fromUtf8(part)), part);
    QVERIFY(keys.contains(QStringLiteral("Enter")));
    for (const QString &key : keys)
        QVERIFY2(page.contains(key), qPrintable(key));
}

// A cross on an invoice is either of two refusals; the double-click explains
// only the series one on the invoice itself (the profile one is explained on
// the item's red lamp), and the page says which is which.
void HelpTest::eachCrossSaysWhereItsReasonIs()
{
    click(m_world->find<host::CommandButton>("sbtHelp"));
    const auto &helps = m_world->presenter().helps;
    QCOMPARE(helps.size(), 1);
    QStringList crossRows;
    for (const QString &row : helps[0].html.split(QStringLiteral("<tr>"))) {
        const QString text = plainText(row);
        if (text.contains(QStringLiteral("cruz vermelha")) && row.contains(QStringLiteral("<td>")))
            crossRows << text;
    }
    QString series;
    QString profile;
    for (const QString &row : std::as_const(crossRows)) {
        if (row.contains(QStringLiteral("série")))
            series += row;
        if (row.contains(QStringLiteral("perfil")))
            profile += row;
    }
    QVERIFY2(!series.isEmpty() && !profile.isEmpty(), qPrintable(crossRows.join(" | ")));
    QVERIFY2(series != profile, qPrintable(series)); // a row of its own for each
    QVERIFY2(series.contains(QStringLiteral("clique duplo na cruz")), qPrintable(series));
    QVERIFY2(profile.contains(QStringLiteral("lâmpada vermelha do item")), qPrintable(profile));
    QVERIFY2(!profile.contains(QStringLiteral("ver a série")), qPrintable(profile));
}

QTEST_MAIN(HelpTest)
#include "tst_help.moc"
