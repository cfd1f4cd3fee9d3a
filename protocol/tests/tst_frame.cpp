/*
 * Feeds FrameReader streams cut in various ways and streams with bad lengths, and checks which
 * frames come out and which fault is reported. encodeFrame builds the good input, so the round
 * trip tests both directions at once. A bad length is refused as soon as the header is there;
 * frames completed before it stay readable, and the reader takes nothing more until it is reset.
 * Each test has readers of its own.
 */
#include "protocol/frame.h"

#include <QRandomGenerator>
#include <QTest>

using protocol::FrameReader;
using protocol::encodeFrame;

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void roundTripInPieces_data();
    void roundTripInPieces();
    void oversizeRefusedOnHeader();
    void emptyFrameRefused();
    void framesBeforeFaultStayReadable();
    void failedReaderStaysFailed();
};

void TestFrame::roundTripInPieces_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("3 bytes") << 3;
    QTest::newRow("header size") << 4;
    QTest::newRow("large chunks") << 4096;
}

void TestFrame::roundTripInPieces()
{
    QFETCH(int, piece);
    QRandomGenerator rng(42);
    QList<QByteArray> bodies;
    QByteArray stream;
    for (int size : {1, 2, 5, 100, 1000, 70000}) {
        QByteArray body(size, Qt::Uninitialized);
        for (char &c : body)
            c = char(rng.bounded(256));
        bodies << body;
        stream += encodeFrame(body);
    }
    FrameReader reader(1 << 20);
    QList<QByteArray> got;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        QVERIFY(reader.feed(stream.mid(at, piece)));
        // One feed can complete several frames: in pieces of 4096 bytes the first holds the five
        // smallest, 1128 bytes with their headers.
        while (reader.hasFrame())
            got << reader.takeFrame();
    }
    QCOMPARE(got, bodies);
    QVERIFY(!reader.isMidFrame());
}

void TestFrame::oversizeRefusedOnHeader()
{
    FrameReader reader(1000);
    // Only the header arrives: the refusal must not wait for (or make room
    // for) the body it announces.
    QByteArray header = encodeFrame(QByteArray(1001, 'x')).left(protocol::FrameHeaderBytes);
    QVERIFY(!reader.feed(header));
    QVERIFY(reader.failed());
    QVERIFY(reader.tooLarge());
    QVERIFY(reader.errorString().contains(QStringLiteral("1001")));

    FrameReader huge(1 << 20);
    // The largest length four bytes can hold; read as a signed number it would be -1 and slip
    // under the limit.
    QVERIFY(!huge.feed(QByteArray::fromHex("ffffffff")));
    QVERIFY(huge.tooLarge());

    // A body of exactly the limit is still accepted.
    FrameReader exact(1000);
    QVERIFY(exact.feed(encodeFrame(QByteArray(1000, 'y'))));
    QCOMPARE(exact.takeFrame().size(), 1000);
}

void TestFrame::emptyFrameRefused()
{
    FrameReader reader(1000);
    QVERIFY(!reader.feed(QByteArray::fromHex("00000000")));
    QVERIFY(reader.failed());
    QVERIFY(!reader.tooLarge());
}

void TestFrame::framesBeforeFaultStayReadable()
{
    FrameReader reader(100);
    // The last header announces 4096 bytes against a limit of 100. The feed as a whole fails, yet
    // the two frames ahead of it can be taken.
    const QByteArray stream = encodeFrame("one") + encodeFrame("two") + QByteArray::fromHex("00001000");
    QVERIFY(!reader.feed(stream));
    QCOMPARE(reader.takeFrame(), QByteArray("one"));
    QCOMPARE(reader.takeFrame(), QByteArray("two"));
    QVERIFY(!reader.hasFrame());
    QVERIFY(reader.tooLarge());
}

void TestFrame::failedReaderStaysFailed()
{
    FrameReader reader(10);
    QVERIFY(!reader.feed(QByteArray::fromHex("00000000")));
    // A good frame does not revive the reader; only reset does.
    QVERIFY(!reader.feed(encodeFrame("ok")));
    QVERIFY(!reader.hasFrame());
    reader.reset();
    QVERIFY(reader.feed(encodeFrame("ok")));
    QCOMPARE(reader.takeFrame(), QByteArray("ok"));
}

QTEST_APPLESS_MAIN(TestFrame)
#include "tst_frame.moc"
