// A clerk's machine set up without any database settings: the client's
// settings file names the application server and the operator only, and
// the clerk looks branches up, fetches and receives, every read going
// through the server (no database connection in the client at all).

#include "world.h"

#include "clientsettings.h"
#include "hostsetup.h"

#include "host/commandbutton.h"
#include "host/errors.h"
#include "host/hostcontext.h"
#include "host/hostquery.h"
#include "host/testing/useractions.h"

#include "records/fieldnames.h"
#include "records/recordset.h"

#include <QFile>
#include <QSqlDatabase>
#include <QTest>

using e2e::World;

class ClerkMachineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void looksUpFetchesAndReceives();
    void operationTypesThroughTheServer();
    void anyOtherStatementRefused();

private:
    QStringList methodsCalled() const;

    std::unique_ptr<World> m_world;
};

void ClerkMachineTest::initTestCase()
{
    e2e::startWorld(m_world);
    QVERIFY(m_world);
    // What a receipt needs: the series at 0002 and the goods in transit.
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO SERIEENTRADA (CDFILIAL, CDSERIE) VALUES ('0002', '1')")));
    QVERIFY(m_world->exec(QStringLiteral("INSERT INTO ESTOQUE (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO,"
                                         " NRLOTEESTQ, NRSUBLOTE, QTESTOQUE)"
                                         " VALUES ('0001', 'TRANSF', '0002', 'P1', 'LT1', '0001', 100000)")));
    m_world->closeSharedDatabase();

    // The clerk's settings file: the server and the operator (the secret
    // from the environment, as a login would give it), and the branch.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("client.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[server]\nhost=127.0.0.1\nport=%1\n[login]\noperator=clerk\n[host]\nprocessingBranch=0002\n")
                   .arg(host::hostValues().serverPort)
                   .toUtf8());
    file.close();
    qputenv("QTR_SECRET", "secret");
    ClientSettings settings;
    QString error;
    QVERIFY2(loadClientSettings({QStringLiteral("qtr-client"), QStringLiteral("--config"), ini}, &settings, &error),
             qPrintable(error));
    qunsetenv("QTR_SECRET");
    QVERIFY(!settings.dbConfigured);
    applyHostValues(settings);
    QVERIFY(host::hostValues().lookupsThroughServer);
    QVERIFY(!QSqlDatabase::contains(host::hostValues().databaseConnection));
}

void ClerkMachineTest::cleanupTestCase()
{
    host::hostValues().lookupsThroughServer = false;
    m_world.reset();
}

QStringList ClerkMachineTest::methodsCalled() const
{
    QStringList methods;
    for (const e2e::Call &call : m_world->calls())
        methods << call.method;
    return methods;
}

void ClerkMachineTest::looksUpFetchesAndReceives()
{
    m_world->clearCalls();
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("0001"), QStringLiteral("0002"), QDate(2025, 2, 1), QDate(2025, 2, 28),
                            &error),
             qPrintable(error));
    const QStringList methods = methodsCalled();
    QVERIFY2(methods.contains(QStringLiteral("getFiliais")), qPrintable(methods.join(u' ')));
    QVERIFY2(methods.contains(QStringLiteral("getNotas")), qPrintable(methods.join(u' ')));
    // Both branches looked up, their names shown from the server's rows.
    auto *branches = m_world->find<host::HostQuery>("qryFilial");
    QVERIFY(branches);

    records::RecordSet *notas = m_world->find<records::RecordSet>("cdsNotas");
    QVERIFY(notas);
    QCOMPARE(notas->recordCount(), 1);
    QCOMPARE(notas->fieldByName(records::fields::NRLANCTONF).asString(), QStringLiteral("1004"));
    notas->edit();
    notas->fieldByName(records::fields::IDMARCADO).setAsString(QStringLiteral("S"));
    notas->post();
    host::testing::settle();
    host::testing::click(m_world->find<host::CommandButton>("sbtConfirma"));
    host::testing::settle();
    QCOMPARE(m_world->count(QStringLiteral("SELECT COUNT(*) FROM ENTRADA WHERE CDFILIAL = '0001' AND NRLANCTONF = '1004'")),
             qint64(1));
    QVERIFY(methodsCalled().contains(QStringLiteral("GeraEntrada")));
    e2e::checkNoModalLeft();
}

void ClerkMachineTest::operationTypesThroughTheServer()
{
    // The filter dialog's statement, as the dialog holds it.
    host::HostQuery types;
    types.SQL() = {
        QStringLiteral("SELECT CDTIPOOPER, NMTIPOOPER"),
        QStringLiteral("  FROM TIPOOPERAC"),
        QStringLiteral(" WHERE IDENTRSAIDOP = 'S'"),
        QStringLiteral("   AND IDORIGDESTOP = 'L'"),
        QStringLiteral(" ORDER BY CDTIPOOPER"),
    };
    m_world->clearCalls();
    types.Open();
    QCOMPARE(methodsCalled(), QStringList{QStringLiteral("getTiposOperacao")});
    QStringList codes;
    for (int row = 0; row < types.recordCount(); ++row)
        codes << types.value(row, 0).toString();
    QCOMPARE(codes, e2e::data::OwnTransferTypes);
}

void ClerkMachineTest::anyOtherStatementRefused()
{
    host::HostQuery other;
    other.SQL() = {QStringLiteral("SELECT * FROM OPERADOR")};
    m_world->clearCalls();
    QVERIFY_THROWS_EXCEPTION(host::Failure, other.Open());
    QVERIFY(!other.Active());
    QCOMPARE(methodsCalled(), QStringList());
}

QTEST_MAIN(ClerkMachineTest)
#include "tst_clerkmachine.moc"
