// The receipt window's status line, as the host's frame shows it: how many
// invoices the list holds, how many are marked and what the marked ones are
// worth, after a fetch, after marking (one at a time and all at once) and
// after a confirmation; a fetch that finds nothing says so there, without a
// box. The four invoices from 0001 to 0002 are worth 200.00, 100.00, 300.00
// and 100.00.

#include "world.h"

#include "host/childwindowbase.h"
#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/testing/gridactions.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "protocol/server.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QSignalSpy>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::checkNoModalLeft;
using e2e::startWorld;

namespace {

QByteArray packetOf(const records::Layout &layout, const QList<QVariantList> &rows)
{
    records::Packet packet;
    packet.fields = layout.fields;
    packet.rows = rows;
    return records::encodePacket(packet);
}

} // namespace

class StatusCountsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void countsFollowTheMarks();
    void countsAfterAConfirmation();
    void totalRoundsAsTheServer_data();
    void totalRoundsAsTheServer();
    void emptyFetchSaysSo();

private:
    void fetch(QDate from, QDate to);
    host::ChildWindowBase *window() const
    {
        return static_cast<host::ChildWindowBase *>(m_world->window());
    }
    host::DataGrid *grid() const { return m_world->find<host::DataGrid>("dbgNotas"); }

    std::unique_ptr<World> m_world;
};

void StatusCountsTest::initTestCase()
{
    startWorld(m_world);
}

void StatusCountsTest::cleanupTestCase()
{
    m_world.reset();
}

void StatusCountsTest::init()
{
    m_world->presenter().clear();
}

void StatusCountsTest::cleanup()
{
    checkNoModalLeft();
}

void StatusCountsTest::fetch(QDate from, QDate to)
{
    QString error;
    QVERIFY2(m_world->fetch(QStringLiteral("1"), QStringLiteral("2"), from, to, &error),
             qPrintable(error));
    m_world->presenter().clear();
}

void StatusCountsTest::countsFollowTheMarks()
{
    fetch(QDate(2025, 1, 1), QDate(2025, 2, 28));
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 0 marcadas, total marcado R$ 0,00"));

    pressGridKey(grid(), Qt::Key_Home);
    pressGridKey(grid(), Qt::Key_Space);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 1 marcada, total marcado R$ 200,00"));
    pressGridKey(grid(), Qt::Key_Down);
    pressGridKey(grid(), Qt::Key_Down);
    pressGridKey(grid(), Qt::Key_Space);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 2 marcadas, total marcado R$ 500,00"));

    // Mark all (the current invoice is marked, so the title click unmarks
    // all, and the next marks all): one new line per walk, at its end.
    QSignalSpy lines(window(), &host::ChildWindowBase::statusTextChanged);
    clickTitle(grid(), records::fields::IDMARCADO);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 0 marcadas, total marcado R$ 0,00"));
    pressGridKey(grid(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 4 marcadas, total marcado R$ 700,00"));
    QCOMPARE(m_world->presenter().texts(), QStringList());
}

void StatusCountsTest::countsAfterAConfirmation()
{
    fetch(QDate(2025, 1, 1), QDate(2025, 2, 28));
    pressGridKey(grid(), Qt::Key_Home);
    pressGridKey(grid(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 4 marcadas, total marcado R$ 700,00"));

    // The server takes in 1001 and 10'3 (500.00); the other two stay marked.
    m_world->setReplyEdit(QStringLiteral("GeraEntrada"), [](protocol::Reply &reply, QVariantList &) {
        reply.answer = QVariantList{
            QStringLiteral("OK"),
            packetOf(records::layouts::cdsNotasOk(),
                     {{QStringLiteral("0001"), QStringLiteral("1001")},
                      {QStringLiteral("0001"), QStringLiteral("10'3")}}),
            packetOf(records::layouts::cdsSemVige(), {}),
            packetOf(records::layouts::cdsIrrEsto(), {}),
        };
    });
    QSignalSpy lines(window(), &host::ChildWindowBase::statusTextChanged);
    click(m_world->find<host::CommandButton>("sbtConfirma"));
    m_world->setReplyEdit(QStringLiteral("GeraEntrada"), {});
    QCOMPARE(m_world->presenter().texts(), QStringList{QStringLiteral("Notas geradas com sucesso!")});
    QCOMPARE(lines.size(), 1);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 2 marcadas, total marcado R$ 200,00"));
}

// The total is summed in cents, each value rounded as the server stores it
// and the grid shows it (half away from zero on the double's exact value):
// neither a truncation nor a rounding of value * 100 gives these.
void StatusCountsTest::totalRoundsAsTheServer_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QString>("total");
    QTest::newRow("an exact half: 0.125 is 13 cents") << QList<double>{0.125, 0, 0, 0} << "0,13";
    QTest::newRow("0.015 is 0.01499...: 1 cent") << QList<double>{0.015, 0, 0, 0} << "0,01";
    QTest::newRow("2.675 is 2.67499...") << QList<double>{2.675, 0, 0, 0} << "2,67";
    QTest::newRow("each rounded, then summed") << QList<double>{0.125, 0.125, 0.004, 0.004} << "0,26";
    QTest::newRow("tenths summed exactly") << QList<double>{0.1, 0.1, 0.1, 1234567.7} << "1.234.568,00";
}

void StatusCountsTest::totalRoundsAsTheServer()
{
    QFETCH(QList<double>, values);
    QFETCH(QString, total);
    m_world->setReplyEdit(QStringLiteral("getNotas"), [values](protocol::Reply &reply, QVariantList &) {
        QVariantList answer = reply.answer.toList();
        records::Packet invoices;
        if (answer.isEmpty() || !records::decodePacket(answer.at(0).toByteArray(), &invoices, nullptr))
            return;
        const int value = records::layouts::cdsNotas().indexOf(records::fields::VRNOTAFISC);
        for (qsizetype r = 0; r < invoices.rows.size(); ++r)
            invoices.rows[r][value] = values.value(r);
        answer[0] = records::encodePacket(invoices);
        reply.answer = answer;
    });
    fetch(QDate(2025, 1, 1), QDate(2025, 2, 28));
    m_world->setReplyEdit(QStringLiteral("getNotas"), {});
    pressGridKey(grid(), Qt::Key_Home);
    pressGridKey(grid(), Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(window()->statusText(), QStringLiteral("4 notas, 4 marcadas, total marcado R$ %1").arg(total));
}

void StatusCountsTest::emptyFetchSaysSo()
{
    fetch(QDate(2024, 1, 1), QDate(2024, 12, 31));
    QVERIFY(m_world->find<records::RecordSet>("cdsNotas")->isEmpty());
    QCOMPARE(window()->statusText(), QStringLiteral("Nenhuma nota pendente"));
    QCOMPARE(m_world->presenter().texts(), QStringList());

    // Back in the branch panel the lists close: nothing to count.
    focusByUser(m_world->find<QWidget>("medFilialSaida"));
    QCOMPARE(window()->statusText(), QString());
}

QTEST_MAIN(StatusCountsTest)
#include "tst_statuscounts.moc"
