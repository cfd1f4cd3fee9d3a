// The failures a clerk can meet in the receipt window and the filter
// dialog, on the real window against the real server: an unreadable
// database, the server down, a call the server refuses, a record-set
// operation refused inside a rule. Each reaches the presenter once as a
// short Portuguese sentence saying what happened and what to do, with no
// endpoint, object or driver text in it; the technical account goes to the
// log (category qtr.failure) and behind the box's "Detalhes".

#include "world.h"

#include "clientsettings.h"
#include "hostsetup.h"

#include "host/clerkwords.h"
#include "host/hostcontext.h"
#include "host/datagrid.h"
#include "host/serverlink.h"
#include "host/testing/gridactions.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "records/error.h"
#include "records/recordset.h"

#include "testsupport/logcapture.h"

#include <QFile>
#include <QLineEdit>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::checkNoModalLeft;
using e2e::startWorld;

namespace {

// Words that belong to the machinery, not to the clerk.
const QStringList internals = {"qtr41000", "rdmRecebRemes", "qryFilial", "127.0.0.1",
                               "Connection", "refused", "statement", "database", "getNotas",
                               "cds", "field"};

} // namespace

// The data rows share one world and one server. A mishap that leaves damage is undone inside its
// own branch, before the shared checks begin, because a failed check leaves the test function at
// once and would hand the damage on to the next row.
class FailureWordingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void eachFailureInTheClerksWords_data();
    void eachFailureInTheClerksWords();

private:
    std::unique_ptr<World> m_world;
    QTemporaryDir m_dir;
};

void FailureWordingTest::initTestCase()
{
    startWorld(m_world);
}

void FailureWordingTest::cleanupTestCase()
{
    m_world.reset();
}

void FailureWordingTest::init()
{
    // Runs ahead of each data row, so the check for exactly one message counts from zero.
    m_world->presenter().clear();
}

void FailureWordingTest::cleanup()
{
    checkNoModalLeft();
}

void FailureWordingTest::eachFailureInTheClerksWords_data()
{
    QTest::addColumn<QString>("mishap");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<QString>("detail"); // in the log line and behind "Detalhes"

    QTest::newRow("database unreadable")
        << "database"
        << "Não foi possível ler o banco de dados da empresa. Verifique se ele está disponível e "
           "tente de novo; se continuar, avise o suporte."
        << "file is not a database";
    // The %1 marks stand for the server's port, which the test fills in when the row runs.
    QTest::newRow("server down")
        << "down"
        << "Não foi possível falar com o servidor de aplicação: servidor inacessível. Verifique a "
           "rede e tente de novo; se continuar, avise o suporte."
        << "127.0.0.1:%1 (qtr41000.rdmRecebRemes): servidor inacessível (127.0.0.1:%1: Connection refused";
    QTest::newRow("call refused by the server")
        << "refused" << "O operador clerk não tem acesso à filial 0003."
        << "Falha na chamada de getNotas";
    QTest::newRow("no operator configured")
        << "nooperator"
        << "Nenhum operador está configurado neste computador para entrar no servidor de "
           "aplicação. Avise o suporte."
        << "nenhum operador foi informado";
    QTest::newRow("operator disabled during the session")
        << "disabled" << "O operador clerk foi desativado. Avise o suporte."
        << "Falha na chamada de getNotas";
    QTest::newRow("record-set failure in a rule")
        << "records" << host::ruleFailedText() << "cdsItemProduto: field STATUS";
}

void FailureWordingTest::eachFailureInTheClerksWords()
{
    QFETCH(QString, mishap);
    QFETCH(QString, sentence);
    QFETCH(QString, detail);
    // arg() replaces both occurrences of %1 in the text with the same port number.
    if (mishap == QLatin1String("down")) // the port the server leaves
        detail = detail.arg(host::hostValues().serverPort);

    QString error;
    testsupport::LogCapture log("qtr.failure");
    if (mishap == QLatin1String("database")) {
        const QString garbage = m_dir.filePath(QStringLiteral("garbage.db"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' carry no SQLite header. SQLite opens such a file without complaint and
        // rejects it at the first read, so the open below succeeds and the failure arises in the
        // branch lookup.
        file.write(QByteArray(4096, 'x'));
        file.close();
        m_world->closeSharedDatabase();
        ClientSettings settings;
        settings.dbKind = ClientSettings::Database::Sqlite;
        settings.dbPath = garbage;
        QVERIFY2(::openSharedDatabase(settings, &error), qPrintable(error));
        // Leaving the code field looks the branch up.
        World::retype(m_world->find<QLineEdit>("medFilialSaida"), QStringLiteral("1"));
        focusByUser(m_world->find<QWidget>("medFilialDestino"));
        m_world->closeSharedDatabase();
        QVERIFY2(m_world->openSharedDatabase(&error), qPrintable(error));
    } else if (mishap == QLatin1String("down")) {
        m_world->stopServer();
        // With the link closed, the fetch has to connect anew and meets the refused connection.
        // The second Close(), after the restart, makes the next row start with a fresh connection
        // too.
        m_world->find<host::ServerLink>("netRecebRemes")->Close();
        m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                       QDate(2025, 2, 28), &error);
        QVERIFY2(m_world->startServer(&error), qPrintable(error));
        m_world->find<host::ServerLink>("netRecebRemes")->Close();
    } else if (mishap == QLatin1String("nooperator")) {
        auto *link = m_world->find<host::ServerLink>("netRecebRemes");
        // The operator is needed at login, so the link is closed first; a connection already
        // logged in would not notice the blank name. The exchange keeps the name for restoring it
        // after the fetch.
        link->Close();
        const QString name = std::exchange(host::hostValues().currentOperator, QString());
        m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                       QDate(2025, 2, 28), &error);
        host::hostValues().currentOperator = name;
    } else if (mishap == QLatin1String("disabled")) {
        // The clerk's link is logged in; her operator goes meanwhile.
        QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                                QDate(2025, 2, 28), &error),
                 qPrintable(error));
        m_world->presenter().clear();
        // The successful fetch has served to log the clerk in. What it said and logged is dropped,
        // so that the second fetch alone is counted.
        log.take();
        QVERIFY(m_world->exec(QStringLiteral("UPDATE OPERADOR SET IDATIVO = 'N' WHERE CDOPERADOR = 'clerk'")));
        m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                       QDate(2025, 2, 28), &error);
        // Restored before the checks, so a failed one does not lock the clerk out of the later
        // rows.
        QVERIFY(m_world->exec(QStringLiteral("UPDATE OPERADOR SET IDATIVO = 'S' WHERE CDOPERADOR = 'clerk'")));
    } else if (mishap == QLatin1String("refused")) {
        m_world->fetch(QStringLiteral("1"), QStringLiteral("3"), QDate(2025, 1, 1),
                       QDate(2025, 2, 28), &error);
    } else if (mishap == QLatin1String("records")) {
        QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), QDate(2025, 1, 1),
                                QDate(2025, 2, 28), &error),
                 qPrintable(error));
        m_world->presenter().clear();
        log.take();
        // The item list refuses what the invoice list's move asks of it, as
        // the engine refuses a rule's misuse.
        auto *items = m_world->find<records::RecordSet>("cdsItemProduto");
        // A move in the invoice list makes the item list scroll as well, so this handler throws
        // from within the host's own rule.
        items->afterScroll = [](records::RecordSet &) {
            throw records::Error(QStringLiteral(
                "cdsItemProduto: field STATUS can only be changed while editing or inserting a row."));
        };
        auto *grid = m_world->find<host::DataGrid>("dbgNotas");
        // Home goes to the first row, which gives Down a row to move to wherever the grid stood
        // before.
        pressGridKey(grid, Qt::Key_Home);
        pressGridKey(grid, Qt::Key_Down);
        // Removed before the checks, or a failed one would leave the handler throwing in the
        // shared world.
        items->afterScroll = nullptr;
    }

    const QList<host::testing::RecordingPresenter::Message> &messages = m_world->presenter().messages;
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].kind, host::Presenter::Kind::Error);
    QCOMPARE(messages[0].text, sentence);
    // A listed word is tolerated when the expected sentence itself contains it; otherwise its
    // presence, whatever the letter case, fails the row.
    for (const QString &word : internals)
        QVERIFY2(!messages[0].text.contains(word, Qt::CaseInsensitive) || sentence.contains(word),
                 qPrintable(word));
    QVERIFY2(messages[0].detail.contains(detail), qPrintable(messages[0].detail));
    // A single line has to carry both the sentence and the technical account, so the log ties what
    // the clerk read to its cause.
    const QStringList lines = log.take();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(sentence) && lines[0].contains(detail), qPrintable(lines[0]));
}

QTEST_MAIN(FailureWordingTest)
#include "tst_failurewording.moc"
