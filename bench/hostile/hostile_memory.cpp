// hostile_memory: the server's peak memory under six hellos of the largest
// frame, sent at once before any login, and under a logged-in client that
// sends 150 getNotas and never reads an answer, beside the idle server's
// memory in the same run.
//
//   hostile_memory [--scale K] [--seconds S]

#include "serverprocess.h"

#include "protocol/client.h"
#include "protocol/frame.h"
#include "protocol/message.h"
#include "protocol/value.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace {

// Both clients call this same object, so the good client's answer size stands for each of the 150
// unread answers too.
const QString object = QStringLiteral("qtr41000.rdmRecebRemes");

// OLE dates count days, so 45658 is 2025-01-01 and 45777, 119 days later, is 2025-04-30. They are
// wrapped in OleDate so that the variant carries a date and not a bare double.
QVariantList getNotasArguments()
{
    const auto date = [](double days) { return QVariant::fromValue(protocol::OleDate{days}); };
    // 0001 -> 0002, every type, the whole demo period (2025-01-01 .. 2025-04-30).
    return {QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("T"), date(45658), date(45777),
            date(0), date(0), QStringLiteral("T")};
}

// Gives the raw bytes of one message, body first and then framed, for the client that writes to a
// plain socket. protocol::Client would not do there, since its call() hands back the result and so
// has to read the answer.
QByteArray frameOf(const protocol::Message &message)
{
    QByteArray body;
    QString error;
    protocol::encodeMessage(message, &body, &error);
    return protocol::encodeFrame(body);
}

// Pads the label to 44 columns so that the figures line up. A longer label is not cut, it only
// pushes its figure to the right.
void line(const char *what, const QString &figure)
{
    std::printf("  %-44s %s\n", what, qPrintable(figure));
}

// Six sockets announce a hello of `frameBytes` and send its body, a key
// holding nulls, a MiB at a time in turns, for as long as the server takes
// them.
qint64 floodHellos(quint16 port, qint64 frameBytes, qint64 *sent)
{
    // The sockets stay open until the last one is done, so the server has all six unfinished
    // hellos on its hands at the same time.
    QList<QTcpSocket *> sockets;
    for (int i = 0; i < 6; ++i) {
        auto *s = new QTcpSocket;
        s->connectToHost(QStringLiteral("127.0.0.1"), port);
        s->waitForConnected(5000);
        QByteArray start = protocol::frameHeader(qsizetype(frameBytes));
        start += QByteArray::fromHex("a1637061649a") ;              // {"pad": [ ... (2^32-1 bytes follow)
        // Ten bytes of the body are already spoken for: six of map, key and array mark, four of
        // element count. Each CBOR null is one byte, so the count equals the bytes left. For a
        // frame of 67108863 bytes that is 67108853, sent high byte first as 03 FF FF F5.
        const quint32 nulls = quint32(frameBytes - 10);
        start += char(nulls >> 24), start += char(nulls >> 16), start += char(nulls >> 8), start += char(nulls);
        s->write(start);
        sockets << s;
    }
    const QByteArray chunk(1 << 20, '\xf6');
    // Bytes each socket still owes. With 67108853 to send, a socket gets 63 full chunks and a last
    // one of 1048565 bytes.
    QList<qint64> left(6, frameBytes - 10);
    *sent = 0;
    bool any = true;
    // Each round gives every live socket one chunk, so the six bodies grow side by side. The loop
    // ends after a round in which no socket moved anything.
    while (any) {
        any = false;
        for (int i = 0; i < 6; ++i) {
            QTcpSocket *s = sockets.at(i);
            if (left.at(i) <= 0 || s->state() != QAbstractSocket::ConnectedState)
                continue;
            const qint64 n = std::min<qint64>(chunk.size(), left.at(i));
            // A socket whose write fails or makes no progress for two seconds is given up by
            // zeroing its debt. It is not closed here, and the others go on.
            if (s->write(chunk.constData(), n) != n || !s->waitForBytesWritten(2000)) {
                left[i] = 0;
                continue;
            }
            left[i] -= n;
            *sent += n;
            any = true;
        }
    }
    qDeleteAll(sockets);
    return *sent;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("scale"), QStringLiteral("demo data scale"), QStringLiteral("k"), QStringLiteral("20")});
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("how long the never-reading client is watched"),
                      QStringLiteral("s"), QStringLiteral("15")});
    parser.addHelpOption();
    parser.process(app);
    const int scale = parser.value(QStringLiteral("scale")).toInt();
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const qint64 maxFrame = 64 * 1024 * 1024;

    ServerProcess server;
    QString error;
    // The write timeout of 10 s is shorter than the default watch of 15 s, so that the drop can
    // fall inside the watched time. A --seconds below 10 would end the watch before it.
    if (!server.start(scale, {QStringLiteral("--limits-write-timeout-sec"), QStringLiteral("10")}, &error)) {
        std::fprintf(stderr, "hostile_memory: %s\n", qPrintable(error));
        return 1;
    }

    // A good client first, so the idle figure holds what serving costs.
    protocol::ClientOptions options;
    options.port = server.port();
    options.operatorName = QStringLiteral("demo");
    options.secret = QStringLiteral("demo");
    qint64 answerBytes = 0;
    {
        // The inner scope ends this client before the idle figure is taken, so its connection is
        // not part of the anchor.
        protocol::Client good;
        QString code, message;
        if (!good.connectToServer(options, &code, &message)) {
            std::fprintf(stderr, "hostile_memory: %s %s\n", qPrintable(code), qPrintable(message));
            return 1;
        }
        const protocol::CallResult r = good.call(object, QStringLiteral("getNotas"), getNotasArguments());
        for (const QVariant &packet : r.answer.toList())
            answerBytes += packet.toByteArray().size();
    }
    QThread::msleep(1000);
    const qint64 idle = server.residentKiB();

    std::printf("hostile_memory: qtr-server on demo scale %d (getNotas answer %lld bytes), SQLite\n", scale,
                static_cast<long long>(answerBytes));
    line("idle server (anchor), resident", mebibytes(idle));

    // Without this the peak would still hold whatever start-up and the good client reached. The
    // reset comes after the idle reading and right before the load.
    server.resetPeak();
    qint64 sent = 0;
    floodHellos(server.port(), maxFrame - 1, &sent);
    QThread::msleep(500);
    const qint64 afterHellos = server.peakKiB();
    // The shift turns bytes into whole MiB, rounded down. Six complete bodies are 402653118 bytes
    // and print as 383, not 384.
    line("6 hellos of 64 MiB at once, peak", QStringLiteral("%1 (+%2 above idle; %3 MiB of them taken in)")
                                                  .arg(mebibytes(afterHellos), mebibytes(afterHellos - idle))
                                                  .arg(sent >> 20));

    QThread::msleep(500);
    const qint64 before = server.residentKiB();
    server.resetPeak();
    // The log already holds the good client's getNotas, so the count is taken now and subtracted
    // at the end.
    const qint64 callsBefore = server.log().count(QLatin1String("getNotas ok"));
    QTcpSocket reader;
    // Qt would otherwise buffer incoming data without limit while the socket is being waited on.
    // With the cap it stops reading at 64 KiB, the kernel's buffers fill, and the server's writes
    // stall as they would with a client that never reads.
    reader.setReadBufferSize(64 * 1024);
    reader.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    reader.waitForConnected(5000);
    // Hello, login and later the calls go out without waiting for any answer, because reading one
    // would free room for the server to write.
    reader.write(frameOf(protocol::Message::hello(256 * 1024 * 1024)));
    reader.write(frameOf(protocol::Message::login(options.operatorName, options.secret)));
    reader.waitForBytesWritten(5000);
    QThread::msleep(500);
    QByteArray calls;
    for (int i = 0; i < 150; ++i)
        calls += frameOf(protocol::Message::call(quint64(i + 1), object, QStringLiteral("getNotas"), getNotasArguments()));
    reader.write(calls);
    // The clock starts once the calls are queued, so the drop time counts from there and is only
    // as fine as the polling below.
    QElapsedTimer clock;
    clock.start();
    qint64 peak = 0;
    qint64 droppedAfterMs = -1;
    while (clock.elapsed() < seconds * 1000) {
        // No event loop runs here, so this wait is what moves the queued calls onto the network.
        reader.waitForBytesWritten(200);
        peak = std::max(peak, server.peakKiB());
        // This end reads nothing, so it cannot see the close: the server's log says it.
        if (droppedAfterMs < 0 && server.log().contains(QLatin1String("stopped reading its answer")))
            droppedAfterMs = clock.elapsed();
        QThread::msleep(100);
    }
    line("client sending 150 getNotas, never reading, peak",
         QStringLiteral("%1 (+%2 above idle)").arg(mebibytes(peak), mebibytes(peak - idle)));
    line("  resident before it came", mebibytes(before));
    line("  of its 150 calls, run by the server",
         QString::number(server.log().count(QLatin1String("getNotas ok")) - callsBefore));
    line("  dropped by the server after",
         droppedAfterMs < 0 ? QStringLiteral("not within %1 s").arg(seconds)
                            : QStringLiteral("%1 s").arg(double(droppedAfterMs) / 1000.0, 0, 'f', 1));
    // Figures are in KiB, so the limit is 102400. Both loads have to stay under it. The exit code
    // is 3 for a missed target, apart from the 1 of a run that could not be set up.
    const bool met = afterHellos - idle < 100 * 1024 && peak - idle < 100 * 1024;
    line("target: under 100 MiB above idle", met ? QStringLiteral("met") : QStringLiteral("NOT met"));
    return met ? 0 : 3;
}
