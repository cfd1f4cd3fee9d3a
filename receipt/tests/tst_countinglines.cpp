// The clerk's counting lines on their own: the rules of one item's lines,
// what a change leaves behind, the quantity as typed and the packet sent.

#include "receipt/countinglines.h"

#include "records/layouts.h"
#include "records/packetcheck.h"

#include <QSignalSpy>
#include <QtTest>

using Reason = CountingLines::Reason;
using Line = CountingLines::Line;
using Item = CountingLines::Item;

Q_DECLARE_METATYPE(CountingLines::Reason)

namespace {

// Quantities are counted in whole thousandths here, so q(3000) is 3,000 as shown to the clerk and
// q(1) is the smallest step.
records::Quantity q(qint64 thousandths)
{
    return records::Quantity::fromUnits(thousandths);
}

// Without a note the line carries a null string, which packet() below expects to leave as an empty
// text.
Line line(Reason reason, qint64 thousandths, const QString &note = QString())
{
    return Line{reason, q(thousandths), note};
}

// An item is keyed by three texts, the first two of which name its invoice. item1 and item2 thus
// share an invoice, while other belongs to a second one.
const Item item1{QStringLiteral("0001"), QStringLiteral("N1"), QStringLiteral("0001")};
const Item item2{QStringLiteral("0001"), QStringLiteral("N1"), QStringLiteral("0002")};
const Item other{QStringLiteral("0001"), QStringLiteral("N2"), QStringLiteral("0001")};

// "F3000,A500": lines by code and thousandths, as a table writes them.
QList<Line> parseLines(const QString &text)
{
    // The first letter is the reason (F short, A damaged, S over) and the rest the thousandths:
    // "F9000,A1000" gives a short line of 9,000 and a damaged one of 1,000. The reason is
    // dereferenced unchecked, so tables may use only these letters.
    QList<Line> out;
    // Skipping empty parts makes "" give no lines; otherwise its one empty part would have no
    // reason to dereference.
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts))
        out << line(*CountingLines::reasonOf(part.left(1)), part.mid(1).toLongLong());
    return out;
}

} // namespace

// Tests that need a CountingLines build their own, so none relies on what another left behind.
// QtTest runs initTestCase() first and feeds each _data slot's rows to the slot of the same name.
class CountingLinesTest : public QObject
{
    Q_OBJECT

private slots:
    // The texts expected below have a comma before the decimals and a point between groups,
    // whatever the locale of the machine running them.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void rules_data();
    void rules();
    void refusedNotes();
    void replaceRemoveAndSignals();
    void invoices();
    void quantityFromText_data();
    void quantityFromText();
    void describe();
    void packet();
};

// Lines already on an item of 10,000 sent, the line set next, and whether
// it is taken (the refusal's words otherwise).
void CountingLinesTest::rules_data()
{
    QTest::addColumn<QString>("before");
    // Values must have the exact type of their column, hence the LL on the numbers; a plain int
    // would not match qint64.
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("short") << "" << 10000LL << "F3000"
                           << "";
    QTest::newRow("damaged") << "" << 10000LL << "A1"
                             << "";
    QTest::newRow("over") << "" << 10000LL << "S2500"
                          << "";
    QTest::newRow("all short") << "" << 10000LL << "F10000"
                               << "";
    // One thousandth past what was sent is enough to be refused; the row above shows that the full
    // amount is still taken.
    QTest::newRow("short beyond sent") << "" << 10000LL << "F10001"
                                       << "somam 10,001, mais que os 10,000 enviados";
    // Short and damaged share one limit: 6,000 + 4,000 is exactly the 10,000 sent and passes,
    // while the next row's 4,001 makes 10,001.
    QTest::newRow("short and damaged up to sent") << "F6000" << 10000LL << "A4000"
                                                  << "";
    QTest::newRow("short and damaged beyond") << "F6000" << 10000LL << "A4001"
                                              << "somam 10,001";
    // The same limit with the reasons set in the opposite order: 9,000 + 1,001.
    QTest::newRow("damaged after short beyond") << "A9000" << 10000LL << "F1001"
                                                << "somam 10,001";
    // A new line takes the place of the one with the same reason before the sum is made: 9,000 +
    // 1,000 = 10,000 fits, where adding to the old line would give 19,000.
    QTest::newRow("replacing short is judged alone") << "F9000,A1000" << 10000LL << "F9000"
                                                     << "";
    QTest::newRow("replacing short lower") << "F9000,A1000" << 10000LL << "F1"
                                           << "";
    QTest::newRow("replacing short beyond") << "F9000,A1000" << 10000LL << "F9001"
                                            << "somam 10,001";
    // An over line cannot stand beside a short or damaged one on the same item; these four rows
    // try each pairing in both orders.
    QTest::newRow("over after short") << "F1000" << 10000LL << "S1000"
                                      << "já tem Falta ou Avaria";
    QTest::newRow("over after damaged") << "A1000" << 10000LL << "S1000"
                                        << "já tem Falta ou Avaria";
    QTest::newRow("short after over") << "S1000" << 10000LL << "F1000"
                                      << "já tem uma Sobra";
    QTest::newRow("damaged after over") << "S1000" << 10000LL << "A1000"
                                        << "já tem uma Sobra";
    // The quantity sent puts no limit on an over line: 99,000 is taken against 10,000 sent, and
    // only the size limit further down applies.
    QTest::newRow("over replaced") << "S1000" << 10000LL << "S99000"
                                   << "";
    QTest::newRow("over beyond sent") << "" << 1000LL << "S5000000"
                                      << "";
    QTest::newRow("zero") << "" << 10000LL << "F0"
                          << "maior que zero";
    QTest::newRow("negative") << "" << 10000LL << "A-1"
                              << "maior que zero";
    // With nothing sent, even the smallest short line is beyond the sum allowed.
    QTest::newRow("nothing sent") << "" << 0LL << "F1"
                                  << "somam 0,001, mais que os 0,000 enviados";
    // MaxStoredUnits is 999999999999999, so this line equals both the size limit and the quantity
    // sent.
    QTest::newRow("15 digits") << "" << records::MaxStoredUnits << "F999999999999999"
                               << "";
    // One unit more breaks both limits; the refusal has to speak of the size, not of the sum.
    QTest::newRow("16 digits") << "" << records::MaxStoredUnits << "F1000000000000000"
                               << "grande demais";
    // For an over line, sent plus over must fit as well: 999999999999989 + 11 needs 16 digits,
    // while + 10 in the next row gives exactly the largest value.
    QTest::newRow("over beyond 15 digits with sent") << "" << records::MaxStoredUnits - 10 << "S11"
                                                     << "grande demais";
    QTest::newRow("over up to 15 digits with sent") << "" << records::MaxStoredUnits - 10 << "S10"
                                                    << "";
}

void CountingLinesTest::rules()
{
    QFETCH(QString, before);
    QFETCH(qint64, sent);
    QFETCH(QString, next);
    QFETCH(QString, refusal);

    CountingLines lines;
    QString why;
    // The starting lines go through the same rules in the order written, so a row's "before" must
    // itself be valid.
    for (const Line &l : parseLines(before))
        QVERIFY2(lines.setLine(item1, q(sent), l, &why), qPrintable(why));
    // Taken before the attempt, to show that a refusal leaves the item's lines as they were.
    const QList<Line> kept = lines.linesOf(item1);
    const Line wanted = parseLines(next).constFirst();
    // Another item's lines never count against this one.
    QVERIFY(lines.setLine(item2, q(sent), line(Reason::Damaged, 1), &why) || sent == 0);
    // Attached after the setup, so it counts only the attempt under test.
    QSignalSpy changed(&lines, &CountingLines::changed);

    // check() answers without setting anything, and its text must be empty exactly when setLine()
    // takes the line.
    QCOMPARE(lines.check(item1, q(sent), wanted).isEmpty(), refusal.isEmpty());
    // With nothing sent, item2's line was refused just above, and its words could pass for those
    // expected here.
    why.clear();
    const bool taken = lines.setLine(item1, q(sent), wanted, &why);
    QCOMPARE(taken, refusal.isEmpty());
    // No signal count is asked of a taken line, because setting F9000 over an equal F9000 is no
    // change.
    if (taken) {
        QCOMPARE(lines.line(item1, wanted.reason), std::optional<Line>(wanted));
    } else {
        QVERIFY2(why.contains(refusal), qPrintable(why));
        QCOMPARE(lines.linesOf(item1), kept);
        QCOMPARE(changed.count(), 0);
    }
}

void CountingLinesTest::refusedNotes()
{
    CountingLines lines;
    QString why;
    // A note of 200 characters is the longest taken.
    QVERIFY2(lines.setLine(item1, q(5000), line(Reason::Short, 1000, QString(200, u'x')), &why),
             qPrintable(why));
    // The é takes two bytes in UTF-8, so the 201 in the refusal shows that characters are counted,
    // not bytes.
    QVERIFY(!lines.setLine(item1, q(5000), line(Reason::Damaged, 1000, QString(201, u'é')), &why));
    QVERIFY2(why.contains(QStringLiteral("201 caracteres")), qPrintable(why));
    // Covers the null character, line break, tab, delete and one control character above ASCII.
    // Each follows "ab", so the reported position 3 counts from one.
    for (const char16_t control : {u'\0', u'\n', u'\t', u'\x7f', u'\x85'}) {
        why.clear();
        const QString note = QStringLiteral("ab") + QChar(control) + QStringLiteral("c");
        QVERIFY(!lines.setLine(item1, q(5000), line(Reason::Damaged, 1000, note), &why));
        QVERIFY2(why.contains(QStringLiteral("controle (posição 3)")), qPrintable(why));
    }
    // Only the first line is there: none of the refused damaged lines left a trace.
    QCOMPARE(lines.lineCount(), 1);
    // Accents and dashes are ordinary text; only length and control characters were refused above.
    QVERIFY(lines.setLine(item1, q(5000),
                          line(Reason::Damaged, 1000, QStringLiteral("caixa amassada — 2 un.")),
                          &why));
}

void CountingLinesTest::replaceRemoveAndSignals()
{
    CountingLines lines;
    QSignalSpy changed(&lines, &CountingLines::changed);
    QString why;
    QVERIFY(lines.isEmpty());
    QVERIFY(lines.setLine(item1, q(10000), line(Reason::Short, 3000), &why));
    QVERIFY(lines.setLine(item1, q(10000), line(Reason::Damaged, 1000, QStringLiteral("molhado")),
                          &why));
    QVERIFY(lines.setLine(item2, q(4000), line(Reason::Over, 500), &why));
    // One signal for each line set. item1 has two of the three lines, hence two items.
    QCOMPARE(changed.count(), 3);
    QCOMPARE(lines.itemCount(), 2);
    QCOMPARE(lines.lineCount(), 3);

    // The same line again is no change.
    QVERIFY(lines.setLine(item1, q(10000), line(Reason::Short, 3000), &why));
    QCOMPARE(changed.count(), 3);
    // A different quantity for the same reason replaces the line, with one signal and no extra
    // line.
    QVERIFY(lines.setLine(item1, q(10000), line(Reason::Short, 2000), &why));
    QCOMPARE(changed.count(), 4);
    QCOMPARE(lines.linesOf(item1),
             (QList<Line>{line(Reason::Short, 2000),
                          line(Reason::Damaged, 1000, QStringLiteral("molhado"))}));

    // Removing a line that is not there returns false and stays silent, both for a missing reason
    // and for an item without lines.
    QVERIFY(!lines.removeLine(item1, Reason::Over));
    QVERIFY(!lines.removeLine(other, Reason::Short));
    QCOMPARE(changed.count(), 4);
    QVERIFY(lines.removeLine(item1, Reason::Short));
    QVERIFY(lines.hasLines(item1));
    QVERIFY(lines.removeLine(item1, Reason::Damaged));
    QVERIFY(!lines.hasLines(item1));
    // An item disappears with its last line, leaving only item2; the two removals bring the
    // signals from 4 to 6.
    QCOMPARE(lines.itemCount(), 1);
    QCOMPARE(changed.count(), 6);

    // With its last line gone, the item takes an over line again.
    QVERIFY2(lines.setLine(item1, q(10000), line(Reason::Over, 1), &why), qPrintable(why));
    QVERIFY(lines.removeItem(item1));
    QVERIFY(!lines.removeItem(item1));
    QCOMPARE(lines.items(), QList<Item>{item2});
    lines.clear();
    QVERIFY(lines.isEmpty());
    // The over line, removeItem() and clear() add one signal each, from 6 to 9; the failed second
    // removeItem() adds none, nor does clearing an empty set below.
    QCOMPARE(changed.count(), 9);
    lines.clear();
    QCOMPARE(changed.count(), 9);
}

void CountingLinesTest::invoices()
{
    CountingLines lines;
    QString why;
    // Differs from item1 only in the first text, so matching on the invoice's second text alone
    // would wrongly remove it.
    const Item sameEntryOtherBranch{QStringLiteral("0003"), QStringLiteral("N1"),
                                    QStringLiteral("0001")};
    // "N10" begins with "N1": a comparison by prefix would take this item for part of the invoice.
    const Item prefixEntry{QStringLiteral("0001"), QStringLiteral("N10"), QStringLiteral("0001")};
    for (const Item &i : {item1, item2, other, sameEntryOtherBranch, prefixEntry})
        QVERIFY(lines.setLine(i, q(1000), line(Reason::Short, 1), &why));
    // Gives item2 a second line, so that counting lines and counting items yield different results
    // below.
    QVERIFY(lines.setLine(item2, q(1000), line(Reason::Damaged, 1), &why));
    QVERIFY(lines.hasInvoiceLines(QStringLiteral("0001"), QStringLiteral("N1")));
    QVERIFY(!lines.hasInvoiceLines(QStringLiteral("0002"), QStringLiteral("N1")));
    QVERIFY(!lines.hasInvoiceLines(QStringLiteral("0001"), QStringLiteral("N")));

    QSignalSpy changed(&lines, &CountingLines::changed);
    // The result counts lines, not items: one of item1 and two of item2. The whole removal sends a
    // single signal.
    QCOMPARE(lines.removeInvoice(QStringLiteral("0001"), QStringLiteral("N1")), 3);
    QCOMPARE(changed.count(), 1);
    // Items come back ordered by their texts, not by when they were set: "N10" sorts before "N2",
    // and "0003" comes last.
    QCOMPARE(lines.items(), (QList<Item>{prefixEntry, other, sameEntryOtherBranch}));
    QCOMPARE(lines.removeInvoice(QStringLiteral("0001"), QStringLiteral("N1")), 0);
    QCOMPARE(changed.count(), 1);
}

void CountingLinesTest::quantityFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("thousandths"); // -1: refused
    QTest::addColumn<QString>("refusal");

    QTest::newRow("as the grid shows it") << "1.234,500" << 1234500LL << "";
    QTest::newRow("no group separator") << "1234,5" << 1234500LL << "";
    QTest::newRow("whole") << " 3 " << 3000LL << "";
    // Either side of the comma may be left empty, but not both: ",125" is 125 thousandths and "7,"
    // is 7000, while a lone comma is refused.
    QTest::newRow("fraction only") << ",125" << 125LL << "";
    QTest::newRow("trailing point") << "7," << 7000LL << "";
    // Zero reads as a valid quantity here; it is setLine() that refuses it.
    QTest::newRow("zero") << "0,000" << 0LL << "";
    // Leading zeros do not count towards the digit limit.
    QTest::newRow("leading zeros") << "000000000000000012,5" << 12500LL << "";
    QTest::newRow("12 whole digits") << "999.999.999.999,999" << records::MaxStoredUnits << "";
    // The smallest number past the limit: a 1 and twelve zeros, in thousandths one more than
    // MaxStoredUnits.
    QTest::newRow("13 whole digits") << "1000000000000" << -1LL << "grande demais";
    // A fourth decimal is refused rather than rounded away.
    QTest::newRow("four decimals") << "1,2345" << -1LL << "3 casas decimais";
    QTest::newRow("empty") << "  " << -1LL << "Informe a quantidade";
    QTest::newRow("negative") << "-1" << -1LL << "negativa";
    QTest::newRow("letters") << "3kg" << -1LL << "\"3kg\" não é uma quantidade";
    QTest::newRow("two points") << "1,2,3" << -1LL << "não é uma quantidade";
    // Group points may be left out, but once used they must stand before exactly three digits,
    // after a first group of one to three.
    QTest::newRow("group of two") << "1.23,5" << -1LL << "não é uma quantidade";
    QTest::newRow("group of four") << "1.2345" << -1LL << "não é uma quantidade";
    QTest::newRow("leading group separator") << ".123" << -1LL << "não é uma quantidade";
    QTest::newRow("group after the point") << "1,234.5" << -1LL << "não é uma quantidade";
    QTest::newRow("long first group") << "1234.567" << -1LL << "não é uma quantidade";
    QTest::newRow("point alone") << "," << -1LL << "não é uma quantidade";
    QTest::newRow("exponent") << "1e3" << -1LL << "não é uma quantidade";
    // These are digits to Unicode, but only 0 to 9 are read.
    QTest::newRow("other digits") << QStringLiteral("١٢") << -1LL << "não é uma quantidade";
}

void CountingLinesTest::quantityFromText()
{
    QFETCH(QString, text);
    QFETCH(qint64, thousandths);
    QFETCH(QString, refusal);
    QString why;
    // Returns an empty optional on refusal, with the words for the clerk in why.
    const auto quantity = CountingLines::quantityFromText(text, &why);
    if (thousandths < 0) {
        QVERIFY(!quantity);
        QVERIFY2(why.contains(refusal), qPrintable(why));
    } else {
        QVERIFY2(quantity, qPrintable(why));
        QCOMPARE(quantity->units(), thousandths);
        // What the grid shows reads back the same.
        QCOMPARE(CountingLines::quantityFromText(CountingLines::quantityText(*quantity), &why),
                 quantity);
    }
}

void CountingLinesTest::describe()
{
    QCOMPARE(CountingLines::describe(Reason::Short, q(3000)),
             QStringLiteral("3,000 a menos (Falta)"));
    QCOMPARE(CountingLines::describe(Reason::Damaged, q(1234500)),
             QStringLiteral("1.234,500 com avaria (Avaria)"));
    QCOMPARE(CountingLines::describe(Reason::Over, q(1)), QStringLiteral("0,001 a mais (Sobra)"));
    // code() and reasonOf() must undo each other for each reason, since packets carry the code.
    for (Reason r : CountingLines::reasons())
        QCOMPARE(CountingLines::reasonOf(CountingLines::code(r)), std::optional<Reason>(r));
    // A code must match exactly: lower case, extra letters and a leading space are refused, not
    // tidied up.
    for (const char *bad : {"f", "", "FA", "X", " S"})
        QVERIFY(!CountingLines::reasonOf(QString::fromLatin1(bad)));
}

void CountingLinesTest::packet()
{
    CountingLines lines;
    QString why;
    // Set out of order: the packet is ordered by key and reason.
    QVERIFY(lines.setLine(other, q(5000),
                          line(Reason::Over, 250, QStringLiteral("a mais na caixa")), &why));
    QVERIFY(lines.setLine(item2, q(4000), line(Reason::Damaged, 1500), &why));
    QVERIFY(lines.setLine(item1, q(10000), line(Reason::Damaged, 1), &why));
    QVERIFY(lines.setLine(item1, q(10000), line(Reason::Short, 3000), &why));

    // Only the invoices asked for go in. N9 has no lines and adds no row, and other's invoice is
    // left out, so three of the four lines remain.
    const records::Packet p = lines.packet({{QStringLiteral("0001"), QStringLiteral("N1")},
                                            {QStringLiteral("0001"), QStringLiteral("N9")}});
    const QByteArray bytes = records::encodePacket(p);
    QVERIFY2(records::checkPacketShape(bytes, records::layouts::cdsDivergencia(), 100, &why),
             qPrintable(why));
    records::Packet decoded;
    QVERIFY2(records::decodePacket(bytes, &decoded, &why), qPrintable(why));
    // Stops the test on a wrong count, before the loops below index the rows.
    QCOMPARE(decoded.rows.size(), 3);
    // Short comes before damaged within an item although it was set last. Quantities travel as
    // decimal numbers, so 3000 thousandths become 3.0 and 1 becomes 0.001.
    const QList<QVariantList> expected{
        {"0001", "N1", "0001", "F", 3.0, ""},
        {"0001", "N1", "0001", "A", 0.001, ""},
        {"0001", "N1", "0002", "A", 1.5, ""},
    };
    for (qsizetype r = 0; r < expected.size(); ++r) {
        for (qsizetype c = 0; c < expected[r].size(); ++c) {
            const QVariant got = decoded.rows[r].value(c);
            const QVariant want = expected[r][c];
            // Compared as whole thousandths, because 0.001 has no exact binary form.
            if (want.typeId() == QMetaType::Double) {
                QCOMPARE(records::Quantity::fromDouble(got.toDouble()),
                         records::Quantity::fromDouble(want.toDouble()));
            } else {
                // Texts all, the missing note too: the register keeps a text.
                QCOMPARE(got.typeId(), QMetaType::QString);
                QCOMPARE(got.toString(), want.toString());
            }
        }
    }
    const records::Packet withNote = lines.packet({{QStringLiteral("0001"), QStringLiteral("N2")}});
    QCOMPARE(withNote.rows.size(), 1);
    // The note is the sixth and last column.
    QCOMPARE(withNote.rows[0].value(5).toString(), QStringLiteral("a mais na caixa"));
    // An empty list means no invoices, not all of them, even though lines are present.
    QVERIFY(lines.packet({}).rows.isEmpty());
}

// Runs with a core application only, as nothing here needs a display.
QTEST_GUILESS_MAIN(CountingLinesTest)
#include "tst_countinglines.moc"
