// The receiving note: NotaRecebimento's answer checked whole, and the note
// written as a PDF and read back with poppler-utils (pdftotext, pdfinfo,
// pdffonts), directly and through Qt's PDF engine:
// what it says of a receipt with discrepancies, the exact totals in cents
// and thousandths, the masked product code, the pages of a large receipt
// with the header on each, one note per entry, and every word inside the
// page's margins.

#include "note/noteoutput.h"
#include "note/noterenderer.h"
#include "note/receivingnote.h"

#include "host/hostcontext.h"

#include "protocol/value.h"

#include "records/layouts.h"
#include "records/oledate.h"
#include "records/packet.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

// Wraps the time as protocol::OleDate, the nested shorthand's form for a date. answerParts later
// takes the bare day count out of it, so a cell that isn't an OleDate would not survive that step.
QVariant when(const QDateTime &at)
{
    return QVariant::fromValue(protocol::OleDate{records::toOleDate(at)});
}

// Cells in the order answerParts reads them: reason, quantity, value, note, register number. The
// number stays a qint64 here and becomes a double only when the packet row is built.
QVariantList line(const char *reason, double quantity, double value, const QString &note, qint64 number)
{
    return {QString::fromLatin1(reason), quantity, value, note, number};
}

// Lists of lists as the wire has them: each element a QVariant of its own
// (a QVariantList braced around one QVariantList would be its copy).
QVariantList listOf(std::initializer_list<QVariantList> elements)
{
    QVariantList list;
    // The explicit QVariant picks the append that adds one element. Appending the QVariantList
    // itself would splice its cells into the outer list, and answerParts would no longer find one
    // list per item or line.
    for (const QVariantList &element : elements)
        list.append(QVariant(element));
    return list;
}

// For lines gathered at run time, where an initializer list can't be used. The lines stay one
// nested cell, the eighth, which answerParts unpacks from index 7.
QVariantList itemWith(const QString &sequence, const QString &product, const QString &name, double sent,
                      double received, double unit, double total, const QVariantList &lines)
{
    return {sequence, product, name, sent, received, unit, total, QVariant(lines)};
}

QVariantList item(const QString &sequence, const QString &product, const QString &name, double sent, double received,
                  double unit, double total, std::initializer_list<QVariantList> lines = {})
{
    return itemWith(sequence, product, name, sent, received, unit, total, listOf(lines));
}

// Fifteen cells: 0 to 13 follow the entries' layout and 14 holds the nested items. The invoice
// texts derive from the number (812 gives L812 and NF812), while the invoice value is 99,99
// whatever the items add up to.
QVariantList entryWith(qint64 number, const QVariantList &items, const QString &reversed = QStringLiteral("N"))
{
    return {number,
            QStringLiteral("0001"),
            QStringLiteral("Matriz"),
            QStringLiteral("0002"),
            QStringLiteral("Filial Centro"),
            QStringLiteral("0002"),
            QStringLiteral("Filial Centro Processamento"),
            QStringLiteral("maria.souza"),
            when(QDateTime(QDate(2026, 12, 18), QTime(14, 5, 9), Qt::UTC)),
            QStringLiteral("L%1").arg(number),
            QStringLiteral("NF%1").arg(number),
            QStringLiteral("U1"),
            99.99,
            reversed,
            QVariant(items)};
}

// Shorthand for items written in place; an empty brace pair gives an entry with no items.
QVariantList entry(qint64 number, std::initializer_list<QVariantList> items,
                   const QString &reversed = QStringLiteral("N"))
{
    return entryWith(number, listOf(items), reversed);
}

// The receipt with discrepancies: three items of 33,33 (99,99 in all, a
// sum doubles would not keep), quantities in thousandths, one item short
// and damaged, one over.
QVariantList receiptWithDiscrepancies()
{
    return entry(812, {item(QStringLiteral("1"), QStringLiteral("0102003"), QStringLiteral("Parafuso sextavado"),
                            10.001, 8.001, 3.333, 33.33,
                            {line("A", 0.5, 1.67, QStringLiteral("amassado"), 8),
                             line("F", 1.5, 4.99, QStringLiteral("caixa aberta"), 7)}),
                       item(QStringLiteral("2"), QStringLiteral("0102004"), QStringLiteral("Porca"), 2.002, 2.002,
                            16.665, 33.33),
                       item(QStringLiteral("3"), QStringLiteral("0102005"), QStringLiteral("Arruela"), 1, 1.25, 33.33,
                            33.33, {line("S", 0.25, 8.33, QString(), 9)})});
}

// The three packets of the answer, from entries written as nested lists
// (the tests' shorthand): cells as the server writes them, date-times as
// OLE days.
struct Answer
{
    // Kept as open packets until wire() encodes them, so a test can alter one cell or swap a field
    // list and still send a packet that is otherwise whole.
    records::Packet entries, items, lines;

    // The parts go out by position: entries, items, discrepancy lines. Encoding happens at the
    // call, so changes made to the packets before it are included.
    QVariant wire() const
    {
        return QVariantList{records::encodePacket(entries), records::encodePacket(items), records::encodePacket(lines)};
    }
};

// Flattens the nested entries into three tables. The entry number is repeated on item rows, and
// the entry number and item sequence on line rows, since these are the keys the parser joins by.
// Rows follow the nesting order, so the line rows of receiptWithDiscrepancies are A (8), F (7) and
// S (9).
Answer answerParts(std::initializer_list<QVariantList> entries)
{
    Answer a;
    a.entries.fields = records::layouts::cdsNotaEntradas().fields;
    a.items.fields = records::layouts::cdsNotaItens().fields;
    a.lines.fields = records::layouts::cdsNotaDivergencias().fields;
    for (const QVariantList &e : entries) {
        const double number = e.at(0).toDouble();
        // Cells 0 to 13 only: cell 14 is the nested item list, which has no column in the entries'
        // packet.
        QVariantList row = e.mid(0, 14);
        row[0] = number;
        // The packet cell holds the plain number of days, not the OleDate wrapper that when()
        // made.
        row[8] = e.at(8).value<protocol::OleDate>().days;
        a.entries.rows << row;
        for (const QVariant &itemValue : e.at(14).toList()) {
            const QVariantList item = itemValue.toList();
            // The entry number goes in front, so an item's cells move up by one: the sent
            // quantity, index 3 in the shorthand, is cell 4 of the row. The nested lines at index
            // 7 are left out.
            a.items.rows << (QVariantList{number} + item.mid(0, 7));
            for (const QVariant &lineValue : item.at(7).toList()) {
                const QVariantList line = lineValue.toList();
                // Two key cells come first, so a line's reason is cell 2 and its register number
                // cell 6. The refusal rows address cells by these positions.
                a.lines.rows << QVariantList{number,
                                             item.at(0),
                                             line.at(0),
                                             line.at(1),
                                             line.at(2),
                                             line.at(3),
                                             double(line.at(4).toLongLong())};
            }
        }
    }
    return a;
}

QVariant answerOf(std::initializer_list<QVariantList> entries)
{
    return answerParts(entries).wire();
}

// For answers meant to be accepted. A refusal is only logged and gives an empty list, so a caller
// that needs a readable failure compares the size before calling first().
QList<NoteEntry> parsed(std::initializer_list<QVariantList> entries)
{
    QList<NoteEntry> notes;
    QString error;
    if (!parseReceivingNotes(answerOf(entries), &notes, &error))
        qWarning("%s", qPrintable(error));
    return notes;
}

// Returns the program's standard output. A failed start, a run past 60 seconds or a non-zero exit
// code gives a bracketed message instead, so the caller's comparison fails with the tool's own
// error text in view.
QString run(const char *program, const QStringList &arguments)
{
    QProcess process;
    process.start(QString::fromUtf8(program), arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(QString::fromUtf8(program), QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pagesOf(const QString &pdf)
{
    // MultilineOption lets ^ match at the start of any line; without it only a "Pages:" at the
    // very beginning of pdfinfo's output would be found.
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pages.match(run(QTR_PDFINFO, {pdf}));
    // -1 can't be mistaken for a real count, so a file pdfinfo can't read fails the comparison
    // with the expected pages.
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// The text of one page (1-based), or of all with page 0; lines as laid out.
QString textOf(const QString &pdf, int page = 0)
{
    QStringList arguments{QStringLiteral("-layout")};
    // The same number as first (-f) and last (-l) page limits the output to that page. The final
    // "-" argument sends the text to standard output, where run() collects it.
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << pdf << QStringLiteral("-");
    return run(QTR_PDFTOTEXT, arguments);
}

// Removes line breaks too, so a value wrapped inside a narrow column can be searched for as one
// string.
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

} // namespace

// QtTest runs the private slots in the order declared, initTestCase before the tests, and calls a
// slot ending in _data to supply the rows of its namesake. Tests share only the folder and the
// product mask, and each writes files under names of its own.
class NoteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheAnswer();
    void refusesAMalformedAnswer_data();
    void refusesAMalformedAnswer();
    void tellsAReceiptWithDiscrepancies();
    void paginatesWithTheHeaderOnEveryPage();
    void startsEachEntryOnItsOwnPage();
    void keepsEveryTextInsideThePage();
    void leavesNoFileWhenItCannotWrite();
    void writesAnyCharacterThroughQt();

private:
    QString write(const QList<NoteEntry> &notes, const QString &name, int *pages = nullptr);
    // One folder for the whole run, its X's replaced by Qt with random characters. It goes away
    // with the test object unless initTestCase turns that off.
    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/note-XXXXXX")};
};

void NoteTest::initTestCase()
{
    // A failed check in this slot stops the run before the tests, so a missing folder or tool is
    // reported once, not as a string of unrelated failures.
    QVERIFY(m_dir.isValid());
    // Setting QTR_KEEP_NOTES to any non-empty value keeps the folder, so the PDFs can be opened
    // after the run.
    m_dir.setAutoRemove(qEnvironmentVariableIsEmpty("QTR_KEEP_NOTES"));
    QVERIFY2(QFile::exists(QStringLiteral(QTR_PDFTOTEXT)), "pdftotext (poppler-utils) is needed");
    QVERIFY2(QFile::exists(QStringLiteral(QTR_PDFINFO)), "pdfinfo (poppler-utils) is needed");
    // The masks are state shared by the whole process and must be set before a note is written.
    // With this one, the raw code 0102003 prints as 01.02.003.
    host::hostValues().productCodeMasks.insert(0, QStringLiteral("99.99.999"));
}

// Returns the path even when writing fails; the failure shows as a negative count in *pages and a
// logged warning. Reusing a name within a run would point two tests at the same file.
QString NoteTest::write(const QList<NoteEntry> &notes, const QString &name, int *pages)
{
    const QString path = m_dir.filePath(name);
    QString error;
    const int written = writeReceivingNotesPdf(notes, path, &error);
    if (written < 0)
        qWarning("%s", qPrintable(error));
    if (pages)
        *pages = written;
    return path;
}

// Compares whole units, not doubles: 99.99 must arrive as 9999 cents and 10.001 as 10001
// thousandths. The time has to survive the trip through OLE days to the second.
void NoteTest::readsTheAnswer()
{
    const QList<NoteEntry> notes = parsed({receiptWithDiscrepancies()});
    QCOMPARE(notes.size(), 1);
    const NoteEntry &note = notes.first();
    QCOMPARE(note.entry, 812);
    QCOMPARE(note.processingName, QStringLiteral("Filial Centro Processamento"));
    QCOMPARE(note.receivedAt, QDateTime(QDate(2026, 12, 18), QTime(14, 5, 9), Qt::UTC));
    QCOMPARE(note.invoiceValue.units(), 9999);
    QCOMPARE(note.reversed, false);
    QCOMPARE(note.items.size(), 3);
    QCOMPARE(note.items.at(0).sent.units(), 10001);
    QCOMPARE(note.items.at(1).unitValue.units(), 1666); // 16,665 is 16,66499... as a double, as the grids show it
    QCOMPARE(note.items.at(0).discrepancies.size(), 2);
    QCOMPARE(note.items.at(0).discrepancies.at(0).reasonText(), QStringLiteral("Avaria"));
    // Number 8 comes first because the lines keep the order sent; sorting by register number would
    // put 7 here.
    QCOMPARE(note.items.at(0).discrepancies.at(0).number, 8);
    QCOMPARE(note.items.at(0).discrepancies.at(1).quantity.units(), 1500);
    QCOMPARE(note.items.at(2).discrepancies.at(0).note, QString());
    // "S" is the flag for a reversed entry, "N" for one that is not. This entry also shows that an
    // answer without items is accepted.
    QCOMPARE(parsed({entry(5, {}, QStringLiteral("S"))}).first().reversed, true);
}

void NoteTest::refusesAMalformedAnswer_data()
{
    QTest::addColumn<QVariant>("answer");
    // A piece of the expected message, enough to tell that the refusal came from the fault planted
    // in that row and not from some other check.
    QTest::addColumn<QString>("named");
    // Rows: the entry 812, its items 1, 2, 3, the lines F and A of item 1
    // and S of item 3. Cells by the layouts' order.
    const Answer good = answerParts({receiptWithDiscrepancies()});
    enum Part { Entries, Items, Lines };
    // Works on a copy of the good answer, so each row differs from it in one cell and no change
    // leaks into the next row. Row and cell count from 0, whereas the messages count rows from 1:
    // row 1 of the lines is reported as "divergência 2".
    auto changed = [&](Part part, int row, int cell, const QVariant &value) {
        Answer a = good;
        records::Packet &p = part == Entries ? a.entries : part == Items ? a.items : a.lines;
        p.rows[row][cell] = value;
        return a.wire();
    };
    Answer twice = good;
    twice.entries.rows << twice.entries.rows.first();
    // Only the field list is swapped; the rows remain item rows. The refusal must therefore come
    // from comparing the packet's layout with the expected one.
    Answer otherLayout = good;
    otherLayout.items.fields = records::layouts::cdsNotaDivergencias().fields;
    // Keeps the entries and items packets alone. The "items no packet" row reuses them around a
    // plain string, which leaves three parts with an unreadable second one.
    QVariantList two = good.wire().toList();
    two.removeLast();
    QTest::newRow("not a list") << QVariant(QStringLiteral("OK")) << QStringLiteral("a resposta não é uma lista");
    QTest::newRow("two parts") << QVariant(two) << QStringLiteral("a resposta tem 2");
    QTest::newRow("items no packet") << QVariant(QVariantList{two.at(0), QStringLiteral("x"), two.at(1)})
                                     << QStringLiteral("item não é um pacote");
    QTest::newRow("items of another layout") << otherLayout.wire() << QStringLiteral("item:");
    QTest::newRow("entry number null") << changed(Entries, 0, 0, QVariant())
                                       << QStringLiteral("campo NRENTRADA: vazio");
    QTest::newRow("entry number negative")
        << changed(Entries, 0, 0, -3.0) << QStringLiteral("entrada 1, campo NRENTRADA");
    QTest::newRow("entry listed twice") << twice.wire() << QStringLiteral("a entrada 812 já foi listada");
    QTest::newRow("no date") << changed(Entries, 0, 8, QVariant()) << QStringLiteral("campo DTHRENTRADA");
    // 1e17 is 1e19 in cents, past the range of a signed 64-bit integer (about 9.2e18), so it has
    // to be refused rather than converted.
    QTest::newRow("value too large") << changed(Entries, 0, 12, 1e17) << QStringLiteral("campo VRNOTAFISC");
    QTest::newRow("reversed flag") << changed(Entries, 0, 13, QStringLiteral("X"))
                                   << QStringLiteral("campo IDESTORNADA");
    QTest::newRow("item of an entry not listed")
        << changed(Items, 1, 0, 813.0) << QStringLiteral("a entrada 813 não está entre as entradas");
    // The second item's sequence "2" becomes "1", which item 1 of the same entry already has.
    QTest::newRow("item given twice") << changed(Items, 1, 1, QStringLiteral("1"))
                                      << QStringLiteral("o item 1 da entrada 812 está repetido");
    QTest::newRow("item quantity null") << changed(Items, 0, 4, QVariant())
                                        << QStringLiteral("item 1, campo QTITEMPROD: vazio");
    QTest::newRow("line of an item not listed") << changed(Lines, 2, 1, QStringLiteral("4"))
                                                << QStringLiteral("o item 4 da entrada 812 não está entre os itens");
    // The line keeps item 1 but now names entry 1. An item 1 does exist under 812, so matching by
    // sequence alone would wrongly accept it; the join needs both keys.
    QTest::newRow("line of another entry's item")
        << changed(Lines, 0, 0, 1.0) << QStringLiteral("o item 1 da entrada 1 não está entre os itens");
    QTest::newRow("line reason") << changed(Lines, 1, 2, QStringLiteral("X"))
                                 << QStringLiteral("divergência 2, campo IDMOTIVO: o motivo \"X\"");
    // A register number is a whole number carried in a double cell, so 8.5 must be refused, not
    // cut to 8.
    QTest::newRow("line number fraction")
        << changed(Lines, 1, 6, 8.5) << QStringLiteral("divergência 2, campo NRDIVERG");
}

void NoteTest::refusesAMalformedAnswer()
{
    QFETCH(QVariant, answer);
    QFETCH(QString, named);
    // Starts from a list that already holds entry 1, so a parser that cleared or partly filled it
    // before finding the fault would be caught by the last two checks.
    QList<NoteEntry> notes = parsed({entry(1, {})});
    QString error;
    QVERIFY(!parseReceivingNotes(answer, &notes, &error));
    QVERIFY2(error.contains(named), qPrintable(error));
    QVERIFY(error.startsWith(QStringLiteral("A resposta do servidor a NotaRecebimento é inválida")));
    QCOMPARE(notes.size(), 1); // what was there stays
    QCOMPARE(notes.first().entry, 1);
}

// The totals follow from the fixture: sent 10,001 + 2,002 + 1,000 = 13,003 and received 8,001 +
// 2,002 + 1,250 = 11,253. pdfinfo's page count must agree with the count the writer returns.
void NoteTest::tellsAReceiptWithDiscrepancies()
{
    int pages = 0;
    const QString pdf = write(parsed({receiptWithDiscrepancies()}), QStringLiteral("one.pdf"), &pages);
    QCOMPARE(pages, 1);
    QCOMPARE(pagesOf(pdf), 1);
    const QString text = textOf(pdf);
    for (const char *expected :
         {"Nota de recebimento", "Entrada 812", "Filial de origem: 0001 - Matriz",
          "Filial de destino: 0002 - Filial Centro", "Filial de processamento: 0002 - Filial Centro Processamento",
          "Operador: maria.souza", "Lançamento: L812", "Nota fiscal: NF812", "Série: U1", "Valor da nota: 99,99",
          // the code through the mask, quantities and values in the grids' formats
          "01.02.003", "Parafuso sextavado", "10,001", "8,001", "3,33", "33,33", "16,66", "Falta nº 7: caixa aberta",
          "1,500", "4,99", "Avaria nº 8: amassado", "0,500", "1,67", "Sobra nº 9", "0,250", "8,33",
          // totals: the exact sums
          "Totais: 3 itens", "13,003", "11,253", "99,99", "Falta: 1 linha(s)", "Avaria: 1 linha(s)",
          "Sobra: 1 linha(s)", "Transportador", "Recebedor", "Página 1 de 1"}) {
        // The needles are UTF-8 literals and are decoded as such, so accented words compare
        // correctly. The second argument names the missing text on failure.
        QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
    }
    // Stored in UTC, shown in the clerk's local time.
    const QDateTime at(QDate(2026, 12, 18), QTime(14, 5, 9), Qt::UTC);
    // The expected text is worked out with the machine's own time zone, so the check holds
    // wherever it runs; at UTC-3, for example, 14:05:09 is shown as 11:05:09.
    QVERIFY(text.contains(QStringLiteral("Data e hora: ")
                          + at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    QVERIFY(!text.contains(QStringLiteral("ESTORNADA")));
    // An entry with no items must still give a full note, with its totals line reading 0.
    const QString reversed = textOf(write(parsed({entry(813, {}, QStringLiteral("S"))}), QStringLiteral("rev.pdf")));
    QVERIFY(reversed.contains(QStringLiteral("ENTRADA ESTORNADA")));
    QVERIFY(reversed.contains(QStringLiteral("Totais: 0 itens")));
}

void NoteTest::paginatesWithTheHeaderOnEveryPage()
{
    // 150 items, every tenth with a discrepancy line: several pages; the
    // value of each item 0,01 so the total shows every cent counted.
    QVariantList items;
    for (int i = 1; i <= 150; ++i) {
        QVariantList lines;
        // Gives 15 lines, for items 10, 20 up to 150, numbered 1010 to 1150. All of these numbers
        // begin with 1, which the count of "Falta nº 1..." below relies on.
        if (i % 10 == 0)
            lines.append(QVariant(line("F", 1, 0.01, QStringLiteral("linha %1").arg(i), 1000 + i)));
        // The item number is padded to three digits, so item 7 has code 0102007 and every code
        // keeps the seven digits of the mask.
        items.append(QVariant(itemWith(QString::number(i), QStringLiteral("0102%1").arg(i, 3, 10, QLatin1Char('0')),
                                       QStringLiteral("Produto número %1").arg(i), 2, 2, 0.01, 0.01, lines)));
    }
    int pages = 0;
    const QString pdf = write(parsed({entryWith(42, items)}), QStringLiteral("long.pdf"), &pages);
    // Fewer than three pages would leave no middle page, one that is neither first nor last, to
    // test.
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QCOMPARE(pagesOf(pdf), pages);
    QString all;
    for (int page = 1; page <= pages; ++page) {
        const QString text = textOf(pdf, page);
        QVERIFY(text.contains(QStringLiteral("Entrada 42")));
        QVERIFY(text.contains(QStringLiteral("Filial de origem: 0001 - Matriz")));
        QVERIFY(text.contains(QStringLiteral("Descrição")));
        QVERIFY2(text.contains(QStringLiteral("Página %1 de %2").arg(page).arg(pages)), qPrintable(text));
        // The signature block belongs on the last page alone: the comparison fails both when it is
        // missing there and when it shows up on an earlier page.
        QCOMPARE(text.contains(QStringLiteral("Transportador")), page == pages);
        all += text;
    }
    // Every item once, none lost at a page break.
    for (int i = 1; i <= 150; ++i)
        QCOMPARE(all.count(QStringLiteral("Produto número %1\n").arg(i))
                     + all.count(QRegularExpression(QStringLiteral("Produto número %1 ").arg(i))),
                 1);
    QCOMPARE(all.count(QRegularExpression(QStringLiteral("Falta nº 1\\d+"))), 15);
    QVERIFY(all.contains(QStringLiteral("Totais: 150 itens")));
    // 150 items of 2 each, in thousandths.
    QVERIFY(all.contains(QStringLiteral("300,000")));
    QVERIFY(all.contains(QStringLiteral("1,50"))); // 150 cents
    QVERIFY(all.contains(QStringLiteral("Falta: 15 linha(s)")));
}

void NoteTest::startsEachEntryOnItsOwnPage()
{
    // One short item per entry, so the three notes would fit on a single page if entries did not
    // force a new one.
    const QVariantList small =
        listOf({item(QStringLiteral("1"), QStringLiteral("0102003"), QStringLiteral("Parafuso"), 1, 1, 1, 1)});
    int pages = 0;
    const QString pdf = write(parsed({entryWith(1, small), entryWith(2, small), entryWith(3, small)}),
                              QStringLiteral("three.pdf"), &pages);
    QCOMPARE(pages, 3);
    QCOMPARE(pagesOf(pdf), 3);
    // The entries are numbered 1 to 3 in order, so the page number doubles as the entry expected
    // on it. The page total counts the whole document, while the signature block is repeated for
    // each entry.
    for (int page = 1; page <= 3; ++page) {
        const QString text = textOf(pdf, page);
        QVERIFY(text.contains(QStringLiteral("Entrada %1").arg(page)));
        QVERIFY(text.contains(QStringLiteral("Página %1 de 3").arg(page)));
        QVERIFY(text.contains(QStringLiteral("Recebedor")));
    }
}

// Checks two things: that no text is lost or repeated when it wraps, and that no word's box
// crosses the margins.
void NoteTest::keepsEveryTextInsideThePage()
{
    // Texts far wider than their columns: a name of words, one word longer
    // than a line, a long observation, long branch names.
    const QString words = QStringLiteral("Chave combinada de aço cromo vanádio com cabo emborrachado ").repeated(4);
    // A single word has no space to break at, so it must be split between letters. Capital X is
    // used nowhere else in this note's data, so the count of 140 below covers this word alone.
    const QString oneWord = QStringLiteral("X").repeated(140) + QStringLiteral("FIM");
    // Set after the answer is read: the answer's layouts bound them to the
    // columns' sizes, the note must hold whatever it is given.
    QList<NoteEntry> notes =
        parsed({entry(77, {item(QStringLiteral("1"), QStringLiteral("0102003"), QStringLiteral("x"), 123456789.123,
                                123456789.123, 9876543.21, 987654321.99, {line("A", 1, 2, QStringLiteral("x"), 5)})})});
    QCOMPARE(notes.size(), 1);
    notes[0].items[0].productName = words + oneWord;
    notes[0].items[0].discrepancies[0].note = QStringLiteral("observação ").repeated(30);
    notes[0].sendingName = QStringLiteral("Matriz de distribuição regional ").repeated(5);
    int pages = 0;
    const QString pdf = write(notes, QStringLiteral("wide.pdf"), &pages);
    QCOMPARE(pages, 1);
    // Every word in order, whatever the other columns put between the
    // lines; the long word's letters all there, in its pieces.
    const QString all = textOf(pdf);
    QStringList inOrder;
    for (const QString &w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        inOrder << QRegularExpression::escape(w);
    // The lazy gaps match line breaks and other columns' text, so the words need only appear in
    // this order. Each word is escaped to be matched literally.
    QVERIFY(QRegularExpression(inOrder.join(QStringLiteral("[\\s\\S]*?"))).match(all).hasMatch());
    QCOMPARE(all.count(QLatin1Char('X')), 140);
    QVERIFY(all.contains(QStringLiteral("FIM")));
    QCOMPARE(all.count(QStringLiteral("observação")), 30);
    // Searched without spaces because the wide total may be broken over lines in its column.
    QVERIFY(withoutSpaces(all).contains(QStringLiteral("987.654.321,9")));

    // Every word's box inside the page less the margins (12 mm, 34 points).
    const QString boxes = run(QTR_PDFTOTEXT, {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression page(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    // Reads the first page element only, which is enough because the note was checked to have one
    // page.
    const QRegularExpressionMatch size = page.match(boxes);
    QVERIFY(size.hasMatch());
    const double width = size.captured(1).toDouble();
    const double height = size.captured(2).toDouble();
    QVERIFY(std::abs(width - 595.3) < 1 && std::abs(height - 841.9) < 1); // A4 portrait
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)<"));
    int count = 0;
    for (const QRegularExpressionMatch &m : word.globalMatch(boxes)) {
        ++count;
        // 12 mm is 12 / 25.4 × 72 = 34.02 points. One point is taken off as tolerance, so words
        // may start from about 33 points.
        const double margin = 12 / 25.4 * 72 - 1;
        QVERIFY2(m.captured(1).toDouble() >= margin && m.captured(3).toDouble() <= width - margin
                     && m.captured(2).toDouble() >= margin && m.captured(4).toDouble() <= height - margin,
                 qPrintable(m.captured(0)));
    }
    // Without this, a pattern that matched nothing would skip the loop and let the test pass with
    // no box checked.
    QVERIFY(count > 50);
}

void NoteTest::leavesNoFileWhenItCannotWrite()
{
    QString error;
    // The parent folder doesn't exist, so the file can't be opened. The writer must return -1,
    // fill in the message and leave nothing at the path.
    const QString path = m_dir.filePath(QStringLiteral("no-such-folder/note.pdf"));
    QCOMPARE(writeReceivingNotesPdf(parsed({receiptWithDiscrepancies()}), path, &error), -1);
    QVERIFY2(error.contains(QStringLiteral("Não foi possível gravar")), qPrintable(error));
    QVERIFY(!QFile::exists(path));
}

void NoteTest::writesAnyCharacterThroughQt()
{
    // The standard fonts carry WinAnsiEncoding only: a name in Cyrillic (or
    // a check mark) makes the whole note go through Qt's PDF engine, with
    // the fonts embedded, and the texts stay readable.
    const QString fonts =
        QStringLiteral(QTR_PDFTOTEXT).replace(QStringLiteral("pdftotext"), QStringLiteral("pdffonts"));
    // The control case: with plain Latin text the note uses the standard Helvetica, so its absence
    // from the second file shows that the other route was taken.
    const QString plain = write(parsed({receiptWithDiscrepancies()}), QStringLiteral("plain.pdf"));
    QVERIFY(run(qPrintable(fonts), {plain}).contains(QStringLiteral("Helvetica")));
    QVariantList e = receiptWithDiscrepancies();
    // Cell 2 is the sending branch's name. One such cell in the first entry is enough to switch
    // the whole file, including entry 900, whose own texts are plain.
    e[2] = QStringLiteral("Склад Москва ✓");
    int pages = 0;
    const QString other = write(parsed({e, entry(900, {})}), QStringLiteral("other.pdf"), &pages);
    QCOMPARE(pages, 2);
    QCOMPARE(pagesOf(other), 2);
    const QString listed = run(qPrintable(fonts), {other});
    QVERIFY2(!listed.contains(QStringLiteral("Helvetica")), qPrintable(listed));
    // pdffonts prints "yes" or "no" in its columns, the embedded one among them.
    QVERIFY2(listed.contains(QStringLiteral("yes")), qPrintable(listed)); // embedded
    const QString text = textOf(other);
    // Text can be found here only if the embedded fonts map their glyphs back to characters. The
    // expected string ends before the check mark.
    QVERIFY(text.contains(QStringLiteral("Filial de origem: 0001 - Склад Москва")));
    QVERIFY(text.contains(QStringLiteral("Falta nº 7: caixa aberta")));
    QVERIFY(text.contains(QStringLiteral("Página 2 de 2")));
    QVERIFY(text.contains(QStringLiteral("Entrada 900")));
}

// Creates the Qt application object before running the slots. The class uses Q_OBJECT inside a
// .cpp file, so its generated moc source has to be included after the class is defined.
QTEST_MAIN(NoteTest)
#include "tst_note.moc"
