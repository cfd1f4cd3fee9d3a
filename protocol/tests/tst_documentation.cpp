// docs/protocol.md is what other clients are written from. Its examples are
// read here by a CBOR decoder of this file's own (not Qt's, which the
// library uses), so that the documentation and the code cannot drift apart.

#include "protocol/frame.h"
#include "protocol/message.h"
#include "protocol/wirevalue.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// RFC 8949 diagnostic notation of one data item, definite lengths only.
class Diagnostic
{
public:
    explicit Diagnostic(const QByteArray &bytes) : m_bytes(bytes) {}

    // Reads the item at m_at and moves past it, calling itself for the contents of arrays, maps
    // and tags. The first byte splits into three bits of major type and five of info: 83 is major
    // 4, info 3, an array of three. After a false return the position is of no use, so callers
    // give up at once.
    bool item(QString *out, int depth = 0)
    {
        // The depth limit keeps a run of nested headers from exhausting the stack.
        if (depth > 16 || !need(1))
            return false;
        const quint8 initial = quint8(m_bytes.at(m_at++));
        const int major = initial >> 5;
        const int info = initial & 0x1f;
        // Must come before readArgument: for major type 7 the info names a constant or a float
        // width, not a count.
        if (major == 7)
            return simple(info, out);
        quint64 argument = 0;
        if (!readArgument(info, &argument))
            return false;
        switch (major) {
        case 0:
            *out = QString::number(argument);
            return true;
        // CBOR stores a negative number n as -1 - n, so byte 20 with argument 0 is -1.
        case 1:
            *out = QStringLiteral("-%1").arg(QString::number(argument + 1));   // fits: tests use small ones
            return true;
        case 2: {
            // Checked before the casts below: once the argument is no larger than the bytes left,
            // it fits qsizetype.
            if (!need(argument))
                return false;
            *out = QStringLiteral("h'%1'").arg(QString::fromLatin1(m_bytes.mid(m_at, qsizetype(argument)).toHex()));
            m_at += qsizetype(argument);
            return true;
        }
        case 3: {
            if (!need(argument))
                return false;
            QString text = QString::fromUtf8(m_bytes.mid(m_at, qsizetype(argument)));
            m_at += qsizetype(argument);
            // Backslashes first; the other way round, the ones put in front of quotes would be
            // doubled again.
            text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
            *out = u'"' + text + u'"';
            return true;
        }
        // For a map the argument counts pairs, so each round reads two items: a1 01 02 gives {1:
        // 2}. An absurd count ends early, because every item needs at least one byte.
        case 4:
        case 5: {
            QStringList parts;
            for (quint64 i = 0; i < argument; ++i) {
                QString key, value;
                if (!item(&key, depth + 1))
                    return false;
                if (major == 5) {
                    if (!item(&value, depth + 1))
                        return false;
                    key += QStringLiteral(": ") + value;
                }
                parts << key;
            }
            const QString inner = parts.join(QStringLiteral(", "));
            *out = major == 4 ? u'[' + inner + u']' : u'{' + inner + u'}';
            return true;
        }
        // The tag number is the argument and exactly one item follows: c1 05 gives 1(5).
        case 6: {
            QString tagged;
            if (!item(&tagged, depth + 1))
                return false;
            *out = QStringLiteral("%1(%2)").arg(QString::number(argument), tagged);
            return true;
        }
        }
        return false;
    }

    // To be asked after item, which does not mind bytes left over behind the item it read.
    bool atEnd() const { return m_at == m_bytes.size(); }

private:
    // m_at never passes the end, so the difference is not negative. Comparing with what is left,
    // rather than adding n to m_at, cannot overflow.
    bool need(quint64 n) const { return n <= quint64(m_bytes.size() - m_at); }

    // Info below 24 is the value itself; 24 to 27 mean 1, 2, 4 or 8 bytes follow, highest first.
    // So 19 01 f4 has info 25, two bytes, value 500. The rest, indefinite lengths (31) among them,
    // is refused.
    bool readArgument(int info, quint64 *value)
    {
        if (info < 24) {
            *value = quint64(info);
            return true;
        }
        if (info > 27)
            return false;
        const int size = 1 << (info - 24);
        if (!need(size))
            return false;
        quint64 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | quint8(m_bytes.at(m_at++));
        *value = v;
        return true;
    }

    bool simple(int info, QString *out)
    {
        switch (info) {
        case 20: *out = QStringLiteral("false"); return true;
        case 21: *out = QStringLiteral("true"); return true;
        case 22: *out = QStringLiteral("null"); return true;
        case 23: *out = QStringLiteral("undefined"); return true;
        case 26: {
            quint64 bits = 0;
            if (!readArgument(26, &bits))
                return false;
            float f;
            // Loses nothing, since info 26 reads four bytes. The copy then takes the bits over as
            // a float without converting the number.
            const quint32 b32 = quint32(bits);
            std::memcpy(&f, &b32, sizeof f);
            *out = number(double(f));
            return true;
        }
        case 27: {
            quint64 bits = 0;
            if (!readArgument(27, &bits))
                return false;
            double d;
            std::memcpy(&d, &bits, sizeof d);
            *out = number(d);
            return true;
        }
        default:
            return false;   // half floats and other simple values: no example uses them
        }
    }

    // Shortest text that reads back as the same double. A whole number gets ".0" to tell it from a
    // CBOR integer: 45000 becomes 45000.0, while 2.5 and 1e+100 stay as they are.
    static QString number(double d)
    {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        QString text = QString::fromLatin1(buffer, end - buffer);
        if (std::isfinite(d) && !text.contains(u'.') && !text.contains(u'e'))
            text += QStringLiteral(".0");
        return text;
    }

    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// One block of the document: the notation joined into one line, and the frame with its length
// header.
struct Example
{
    QString diagnostic;
    QByteArray frame;
};

QString documentText()
{
    // A file that cannot be opened gives an empty text, which both tests then report as a failure.
    QFile file(QStringLiteral(QTR_PROTOCOL_DOC));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Blocks fenced as ```cbor-frame: the body in diagnostic notation (over one
// or more lines), then the whole frame in hex.
QList<Example> examples(const QString &document)
{
    QList<Example> found;
    // The lazy match ends a block at the first closing fence; a greedy one would swallow
    // everything up to the last.
    static const QRegularExpression block(QStringLiteral("```cbor-frame\\n(.*?)```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    // A line made up of nothing but lowercase byte pairs counts as frame bytes, anything else as
    // notation.
    static const QRegularExpression hexLine(QStringLiteral("^[0-9a-f]{2}( [0-9a-f]{2})*$"));
    for (auto it = block.globalMatch(document); it.hasNext();) {
        Example e;
        QStringList diagnostic;
        for (const QString &line : it.next().captured(1).split(u'\n', Qt::SkipEmptyParts)) {
            // Appending lets a long frame run over several lines; fromHex skips the spaces.
            if (hexLine.match(line.trimmed()).hasMatch())
                e.frame += QByteArray::fromHex(line.toLatin1());
            else
                diagnostic << line.trimmed();
        }
        // Lines are joined with one space, so the document may break the notation only where
        // Diagnostic writes a space, such as after a comma.
        e.diagnostic = diagnostic.join(u' ');
        found << e;
    }
    return found;
}

} // namespace

class TestDocumentation : public QObject
{
    Q_OBJECT

private slots:
    void dateTagAsDocumented();
    void examplesDecode_data();
    void examplesDecode();
};

void TestDocumentation::dateTagAsDocumented()
{
    const QString document = documentText();
    QVERIFY2(!document.isEmpty(), QTR_PROTOCOL_DOC);
    // The table gives the tag in decimal and in hex, and both must equal the constant.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\| date \\| tag (\\d+) \\(0x([0-9A-Fa-f]+)")).match(document);
    QVERIFY2(m.hasMatch(), "the values table names no date tag");
    QCOMPARE(m.captured(1).toULongLong(), protocol::OleDateTag);
    QCOMPARE(m.captured(2).toULongLong(nullptr, 16), protocol::OleDateTag);
}

void TestDocumentation::examplesDecode_data()
{
    QTest::addColumn<QString>("diagnostic");
    QTest::addColumn<QByteArray>("frame");
    const QList<Example> all = examples(documentText());
    // Without a minimum, a change of fence style that hides the blocks would leave nothing to test
    // and still pass.
    QVERIFY2(all.size() >= 5, "docs/protocol.md shows fewer examples than expected");
    for (const Example &e : all)
        QTest::newRow(qPrintable(e.diagnostic.left(40))) << e.diagnostic << e.frame;
}

void TestDocumentation::examplesDecode()
{
    QFETCH(QString, diagnostic);
    QFETCH(QByteArray, frame);

    protocol::FrameReader reader(1 << 20);
    QVERIFY2(reader.feed(frame), qPrintable(reader.errorString()));
    // A length set too high leaves no complete frame; one set too low leaves bytes behind it.
    QVERIFY2(reader.hasFrame() && !reader.isMidFrame(), "the length does not match the body");
    const QByteArray body = reader.takeFrame();

    Diagnostic independent(body);
    QString decoded;
    QVERIFY2(independent.item(&decoded) && independent.atEnd(), "not one CBOR item");
    QCOMPARE(decoded, diagnostic);

    // The notation may match and the example still be no valid message, so the library must accept
    // the same body.
    protocol::Message message;
    protocol::DecodeFailure failure;
    QVERIFY2(protocol::decodeMessage(body, &message, &failure), qPrintable(failure.message));
}

QTEST_GUILESS_MAIN(TestDocumentation)
#include "tst_documentation.moc"
