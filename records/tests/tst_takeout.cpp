// A set's packet ("Data" get) holds the same bytes the packet writer
// (records::encodePacket) gives for the same fields and rows, whatever the
// cells: nulls, texts of every length class, doubles of every kind, and row
// counts past each length class of the CBOR heads.

#include "fixtures.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

records::Layout mixed()
{
    records::Layout layout = fixtures::keyed();
    layout.fields[0].size = 0; // no limit: texts of every length
    layout.fields[1].fixed = true;
    return layout;
}

QList<QVariantList> rows(int count)
{
    const QList<double> numbers = {0.0, -0.0, 1.5, -2.25, 1e300, -1e-300, 45000.75,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
    const QList<int> lengths = {0, 1, 7, 8, 23, 24, 255, 256, 65535, 65536};
    QList<QVariantList> out;
    for (int i = 0; i < count; ++i) {
        // Every length class once, then short texts.
        const int length = i < lengths.size() ? lengths.at(i) : i % 30;
        QString text = QString(length, QChar(u'a' + i % 26));
        if (i % 3 == 0 && length > 0)
            text[0] = QChar(0x00e7); // two UTF-8 bytes
        out << QVariantList{i % 5 == 0 ? QVariant() : QVariant(text),
                            QStringLiteral("g%1").arg(i % 4),
                            i % 7 == 0 ? QVariant() : QVariant(numbers.at(i % numbers.size())),
                            i % 11 == 0 ? QVariant() : QVariant(45000.0 + i)};
    }
    return out;
}

} // namespace

class TakeOutTest : public QObject
{
    Q_OBJECT

private slots:
    void samePacketAsTheWriter_data()
    {
        QTest::addColumn<int>("count");
        for (int count : {0, 1, 23, 24, 300, 70000})
            QTest::newRow(qPrintable(QString::number(count))) << count;
    }

    void samePacketAsTheWriter()
    {
        QFETCH(int, count);
        records::Packet packet;
        packet.fields = mixed().fields;
        packet.rows = rows(count);
        const QByteArray written = records::encodePacket(packet);
        records::RecordSet set(mixed());
        set.setData(written);
        QCOMPARE(set.data(), written);
    }

    void closedSetGivesItsFieldsAndNoRows()
    {
        records::RecordSet set(mixed());
        records::Packet packet;
        packet.fields = mixed().fields;
        QCOMPARE(set.data(), records::encodePacket(packet));
    }
};

QTEST_MAIN(TakeOutTest)
#include "tst_takeout.moc"
