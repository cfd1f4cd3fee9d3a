/*
 * Checks how a server method's answer, a list mixing plain values and data packets, is validated
 * and then loaded into a record set. The constructor must refuse a wrong shape with a message
 * naming the method, while load() must refuse a bad packet with a message naming the list.
 * Failures thrown by handlers that run during a load must come out unchanged. onePacketRow()
 * supplies valid packets, and loadInto() turns whatever leaves load() into an Outcome that the
 * tests can compare.
 */
#include "host/errors.h"
#include "host/methodanswer.h"

#include "records/datasource.h"
#include "records/error.h"
#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/recordset.h"

#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

using records::RecordSet;
namespace fields = records::fields;

// A cdsSemVige packet with one row, so that loading it runs afterScroll.
QByteArray onePacketRow()
{
    RecordSet source(records::layouts::cdsSemVige());
    source.createDataSet();
    source.insert();
    source.fieldByName(fields::CDFILIAL).setAsString(QStringLiteral("0001"));
    // The row is posted before data() is taken, so the packet holds a finished record;
    // takesAnswerOfTheRightShape() expects to find exactly one.
    source.post();
    return source.data();
}

// What left load(): the kind of failure and its message, or "" when nothing.
struct Outcome
{
    QString kind;
    QString message;
};

// The description passed to load() becomes part of the message for a refused packet, so the prefix
// in refusedPacketNamesTheListAndClosesTheSet() depends on this wording.
Outcome loadInto(const host::MethodAnswer &answer, int index, RecordSet &set)
{
    // Handlers are tried in order. The one for std::exception stands last because it would
    // otherwise take any of the specific types that derive from it, and the kind would be lost.
    try {
        answer.load(index, set, QStringLiteral("dos itens sem vigência"));
    } catch (const host::Failure &failure) {
        return {QStringLiteral("host::Failure"), failure.message()};
    } catch (const records::Error &error) {
        return {QStringLiteral("records::Error"), error.message()};
    } catch (const host::SilentAbort &) {
        return {QStringLiteral("host::SilentAbort"), QString()};
    } catch (const std::exception &other) {
        return {QStringLiteral("std::exception"), QString::fromUtf8(other.what())};
    }
    return {};
}

using Thrower = std::function<void()>;

} // namespace

// Lets a QTest column and QFETCH carry a Thrower inside a QVariant. The macro specializes a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Thrower)

class MethodAnswerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusesShape_data();
    void refusesShape();
    void takesAnswerOfTheRightShape();
    void refusedPacketNamesTheListAndClosesTheSet();
    void handlerFailureTravelsAsItself_data();
    void handlerFailureTravelsAsItself();
};

// Each row gives the answer, the least number of elements, the zero-based positions that must hold
// packets, and the reason expected at the end of the message.
void MethodAnswerTest::refusesShape_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("packets");
    QTest::addColumn<QString>("why");

    const QVariant packet = onePacketRow();
    QTest::newRow("no answer") << QStringLiteral("getNotas") << QVariant() << 2 << QList<int>{0, 1}
                               << QStringLiteral("esperava-se uma lista de 2 elementos.");
    QTest::newRow("a text, not a list")
        << QStringLiteral("getNotas") << QVariant(QStringLiteral("OK")) << 2 << QList<int>{0, 1}
        << QStringLiteral("esperava-se uma lista de 2 elementos.");
    QTest::newRow("a packet, not a list")
        << QStringLiteral("GeraEntrada") << packet << 4 << QList<int>{1, 2, 3}
        << QStringLiteral("esperava-se uma lista de 4 elementos.");
    QTest::newRow("empty list") << QStringLiteral("getNotas") << QVariant(QVariantList{}) << 2
                                << QList<int>{0, 1}
                                << QStringLiteral("a lista tem 0 elemento(s), esperavam-se 2.");
    // The length is judged before the positions: with 2 of 4 elements the complaint is about the
    // count, although positions 2 and 3 are missing too.
    QTest::newRow("too few elements")
        << QStringLiteral("GeraEntrada") << QVariant(QVariantList{QStringLiteral("OK"), packet})
        << 4 << QList<int>{1, 2, 3}
        << QStringLiteral("a lista tem 2 elemento(s), esperavam-se 4.");
    QTest::newRow("a text where a packet must be")
        << QStringLiteral("getNotas") << QVariant(QVariantList{packet, QStringLiteral("itens")})
        << 2 << QList<int>{0, 1} << QStringLiteral("o elemento 1 não é um pacote de dados.");
    // The text at position 0 is no fault, since 0 is not among the packet positions. Position 1
    // passes, and the number at position 2 is the one reported.
    QTest::newRow("a number where a packet must be")
        << QStringLiteral("GeraEntrada")
        << QVariant(QVariantList{QStringLiteral("OK"), packet, 3, packet}) << 4
        << QList<int>{1, 2, 3} << QStringLiteral("o elemento 2 não é um pacote de dados.");
    QTest::newRow("nothing where a packet must be")
        << QStringLiteral("getNotas") << QVariant(QVariantList{packet, QVariant()}) << 2
        << QList<int>{0, 1} << QStringLiteral("o elemento 1 não é um pacote de dados.");
}

void MethodAnswerTest::refusesShape()
{
    QFETCH(QString, method);
    QFETCH(QVariant, answer);
    QFETCH(int, size);
    QFETCH(QList<int>, packets);
    QFETCH(QString, why);

    // The constructor takes an initializer list, as callers write it.
    auto make = [&] {
        // An initializer list can't be built from a QList of run-time length, so each length needs
        // its own call. The default branch reads three positions; a data row with fewer would
        // index past the end.
        switch (packets.size()) {
        case 2:
            return host::MethodAnswer(method, answer, size, {packets[0], packets[1]});
        default:
            return host::MethodAnswer(method, answer, size, {packets[0], packets[1], packets[2]});
        }
    };
    try {
        make();
        // Reached only if the constructor threw nothing. Without it, an accepted bad answer would
        // let the test pass.
        QFAIL("the answer was taken");
    } catch (const host::Failure &failure) {
        // The whole text is compared. For the empty list, method and reason give "... inválida a
        // getNotas: a lista tem 0 elemento(s), esperavam-se 2."
        QCOMPARE(failure.message(),
                 QStringLiteral("O servidor de aplicação devolveu uma resposta inválida a %1: %2")
                     .arg(method, why));
    }
}

void MethodAnswerTest::takesAnswerOfTheRightShape()
{
    const QByteArray packet = onePacketRow();
    // More elements than needed are accepted: only the ones named are read.
    const host::MethodAnswer answer(QStringLiteral("GeraEntrada"),
                                    QVariantList{QStringLiteral("OK"), packet, packet, packet, 9},
                                    4, {1, 2, 3});
    // size() gives the number of elements received, 5, and not the 4 that were required.
    QCOMPARE(answer.size(), 5);
    QCOMPARE(answer.at(0).toString(), QStringLiteral("OK"));
    // Positions run from 0 to 4. One past the end and a negative one both give a null value
    // instead of failing.
    QVERIFY(answer.at(5).isNull());
    QVERIFY(answer.at(-1).isNull());

    RecordSet set(records::layouts::cdsSemVige());
    // An empty kind means that no exception left load(). The set was never opened here, so its
    // being open afterwards is the work of load().
    QCOMPARE(loadInto(answer, 2, set).kind, QString());
    QVERIFY(set.isOpen());
    QCOMPARE(set.recordCount(), 1);
    QCOMPARE(set.fieldByName(fields::CDFILIAL).asString(), QStringLiteral("0001"));
}

void MethodAnswerTest::refusedPacketNamesTheListAndClosesTheSet()
{
    // A packet of another layout: the set refuses it.
    RecordSet other(records::layouts::cdsNotasOk());
    other.createDataSet();
    const QByteArray foreign = other.data();
    // The length is given explicitly because the literal contains a zero byte, at which a length
    // taken from the text would stop.
    const QByteArray damaged("\xff\x00", 2);

    for (const QByteArray &bad : {foreign, damaged}) {
        const host::MethodAnswer answer(QStringLiteral("GeraEntrada"),
                                        QVariantList{QStringLiteral("OK"), bad}, 2, {1});
        RecordSet set(records::layouts::cdsSemVige());
        // The set first holds a good row and is open, so finding it closed at the end shows that
        // the refused load closed it and left no old rows on view.
        set.setData(onePacketRow());
        QVERIFY(set.isOpen());

        const Outcome outcome = loadInto(answer, 1, set);
        QCOMPARE(outcome.kind, QStringLiteral("host::Failure"));
        const QString prefix = QStringLiteral("Os dados dos itens sem vigência recebidos do "
                                              "servidor de aplicação são inválidos: ");
        QVERIFY2(outcome.message.startsWith(prefix), qPrintable(outcome.message));
        // The prefix alone is not enough: some reason from the packet must follow it. Its wording
        // is left open because the two bad packets fail in different ways.
        QVERIFY2(outcome.message.size() > prefix.size(), "the packet's reason is missing");
        QVERIFY(!set.isOpen());
    }
}

void MethodAnswerTest::handlerFailureTravelsAsItself_data()
{
    QTest::addColumn<bool>("onScroll"); // afterScroll, else the source's state change
    QTest::addColumn<Thrower>("thrower");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    const Thrower hostFailure = [] { throw host::Failure(QStringLiteral("Filial não cadastrada")); };
    const Thrower recordsError = [] {
        throw records::Error(QStringLiteral("Campo NRLANCTONF não encontrado"));
    };
    const Thrower abort = [] { throw host::SilentAbort(); };
    const Thrower other = [] { throw std::runtime_error("sem memória"); };

    // Crosses the two places where a handler can run with the four kinds of exception, giving
    // eight rows with names such as "afterScroll: host::Failure".
    for (const bool onScroll : {true, false}) {
        const char *where = onScroll ? "afterScroll" : "state change";
        QTest::addRow("%s: host::Failure", where)
            << onScroll << hostFailure << QStringLiteral("host::Failure")
            << QStringLiteral("Filial não cadastrada");
        QTest::addRow("%s: records::Error", where)
            << onScroll << recordsError << QStringLiteral("records::Error")
            << QStringLiteral("Campo NRLANCTONF não encontrado");
        QTest::addRow("%s: silent abort", where)
            << onScroll << abort << QStringLiteral("host::SilentAbort") << QString();
        QTest::addRow("%s: another exception", where)
            << onScroll << other << QStringLiteral("std::exception")
            << QStringLiteral("sem memória");
    }
}

void MethodAnswerTest::handlerFailureTravelsAsItself()
{
    QFETCH(bool, onScroll);
    QFETCH(Thrower, thrower);
    QFETCH(QString, kind);
    QFETCH(QString, message);

    const host::MethodAnswer answer(QStringLiteral("getNotas"),
                                    QVariantList{onePacketRow(), onePacketRow()}, 2, {0, 1});
    RecordSet set(records::layouts::cdsSemVige());
    records::DataSource source;
    // The source is attached before the handlers are set, so runs counts what load() causes and
    // nothing from this call.
    source.setDataSet(&set);
    int runs = 0;
    if (onScroll)
        set.afterScroll = [&](RecordSet &) { ++runs; thrower(); };
    else
        source.onStateChange = [&](records::DataSource &) { ++runs; thrower(); };

    const Outcome outcome = loadInto(answer, 0, set);
    // Exactly one run proves that the handler was reached, so the outcome is its own failure, and
    // that load() did not try again after it.
    QCOMPARE(runs, 1);
    QCOMPARE(outcome.kind, kind);
    // The message must match in full, without the prefix about invalid data: a handler's failure
    // says nothing against the packet. For the silent abort it is empty.
    QCOMPARE(outcome.message, message);
}

QTEST_GUILESS_MAIN(MethodAnswerTest)
#include "tst_methodanswer.moc"
