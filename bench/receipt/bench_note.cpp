// The receiving note of a large confirmation written as a PDF: 1,000
// entries of 20 items (every fifth item with a discrepancy line), as the
// preview's "Salvar PDF..." writes it, beside two anchors measured in the
// same run: the same texts written as a plain text file (what formatting
// and writing the words costs without any layout), and the note of one
// small entry (what a clerk waits for at least). With --compare, the two
// alternatives measured against it: the same layout painted through Qt's
// PDF engine (QPdfWriter, the path a note with characters outside
// WinAnsiEncoding takes), and the notes laid out by QTextDocument (an HTML
// table per entry; 100 of them, the figure scaled).
//
//   QT_QPA_PLATFORM=offscreen bench_note [--quick] [--compare]
//
// Target: the 1,000-entry PDF within 2 s.

#include "note/noteoutput.h"
#include "note/noterenderer.h"
#include "note/receivingnote.h"

#include "protocol/message.h"
#include "records/displayformat.h"
#include "records/layouts.h"
#include "records/oledate.h"
#include "records/packet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <cstring>

namespace {

// Builds one entry from its number and item count alone, with no random or clock input, so every
// run formats the same texts. Two calls differ only in the entry number, the invoice texts made
// from it and the number of items.
NoteEntry makeEntry(qint64 number, int items)
{
    // Fields not set below, such as the reversed mark that wireAnswer reads, keep the defaults of
    // NoteEntry.
    NoteEntry entry;
    entry.entry = number;
    entry.sendingBranch = QStringLiteral("0001");
    entry.sendingName = QStringLiteral("Matriz");
    entry.receivingBranch = QStringLiteral("0002");
    entry.receivingName = QStringLiteral("Filial Centro");
    entry.processingBranch = QStringLiteral("0002");
    entry.processingName = QStringLiteral("Filial Centro");
    entry.operatorCode = QStringLiteral("maria.souza");
    entry.receivedAt = QDateTime(QDate(2026, 12, 18), QTime(14, 5, 9));
    // The entry number also shapes the invoice texts: number 7 gives invoice entry "L7" and
    // invoice number "100007".
    entry.invoiceEntry = QStringLiteral("L%1").arg(number);
    entry.invoiceNumber = QStringLiteral("%1").arg(100000 + number);
    entry.series = QStringLiteral("1");
    for (int i = 1; i <= items; ++i) {
        NoteItem item;
        // The sequence is padded to four digits and starts again at "0001" in every entry, so it
        // identifies an item only together with the entry number.
        item.sequence = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        // Spreads the codes instead of counting up: item 7 gives 7 * 37 = 259 and so "0100259". As
        // 37 shares no factor with 100000, the codes of one entry do not repeat before 100,000
        // items.
        item.product = QStringLiteral("01%1").arg(i * 37 % 100000, 5, 10, QLatin1Char('0'));
        item.productName = QStringLiteral("Produto de teste %1 embalagem com doze unidades").arg(i);
        item.sent = records::Quantity::fromUnits(12000 + i);
        // Every fifth item is received 1000 units short. Item 5 was sent as 12005 units and
        // received as 11005, and the discrepancy line added below carries exactly those missing
        // 1000. Change the two together, or the note contradicts itself.
        item.received = records::Quantity::fromUnits(12000 + i - (i % 5 == 0 ? 1000 : 0));
        item.unitValue = records::Money::fromUnits(1234 + i);
        // Twelve times the unit value, counted in whole money units so that nothing is rounded:
        // item 1 has 1235 and 14820.
        item.totalValue = records::Money::fromUnits((1234 + i) * 12);
        if (i % 5 == 0)
            item.discrepancies.append({QStringLiteral("F"), records::Quantity::fromUnits(1000),
                                       records::Money::fromUnits(1234 + i), QStringLiteral("caixa aberta"), i});
        // The invoice's value is the running sum of its item totals. For the three-item note that
        // is 14820 + 14832 + 14844 = 44496 units.
        entry.invoiceValue += item.totalValue;
        entry.items.append(item);
    }
    return entry;
}

// NotaRecebimento's answer for `notes`, as the server writes it: three
// packets.
QVariant wireAnswer(const QList<NoteEntry> &notes)
{
    records::Packet entries, items, lines;
    // The field lists come from the shared layouts, while the rows below are bare values. Each row
    // must therefore keep the order of its layout's columns; a value added or moved here has to
    // match a change there.
    entries.fields = records::layouts::cdsNotaEntradas().fields;
    items.fields = records::layouts::cdsNotaItens().fields;
    lines.fields = records::layouts::cdsNotaDivergencias().fields;
    for (const NoteEntry &e : notes) {
        // The number is the key that ties the three packets together and travels as a double,
        // which holds whole numbers exactly up to 2^53, far above the entry counts used here.
        const double number = double(e.entry);
        entries.rows << QVariantList{number,
                                     e.sendingBranch,
                                     e.sendingName,
                                     e.receivingBranch,
                                     e.receivingName,
                                     e.processingBranch,
                                     e.processingName,
                                     e.operatorCode,
                                     records::toOleDate(e.receivedAt),
                                     e.invoiceEntry,
                                     e.invoiceNumber,
                                     e.series,
                                     e.invoiceValue.toDouble(),
                                     e.reversed ? QStringLiteral("S") : QStringLiteral("N")};
        for (const NoteItem &i : e.items) {
            items.rows << QVariantList{number,
                                       i.sequence,
                                       i.product,
                                       i.productName,
                                       i.sent.toDouble(),
                                       i.received.toDouble(),
                                       i.unitValue.toDouble(),
                                       i.totalValue.toDouble()};
            // Items without a discrepancy add no row here, so with 20 items an entry contributes
            // four rows: items 5, 10, 15 and 20.
            for (const NoteDiscrepancy &d : i.discrepancies)
                lines.rows << QVariantList{number, i.sequence,      d.reason, d.quantity.toDouble(), d.value.toDouble(),
                                           d.note, double(d.number)};
        }
    }
    return QVariantList{records::encodePacket(entries), records::encodePacket(items), records::encodePacket(lines)};
}

// The answer over the wire and back: the server's packets and result
// message, the client's decoding and joining. The entries parsed, or -1.
int throughTheWire(const QList<NoteEntry> &notes, qsizetype *bytes)
{
    QByteArray body;
    QString error;
    // The packets are built inside this call, so the caller's clock covers them as well as the
    // message encoding.
    if (!protocol::encodeMessage(protocol::Message::result(1, wireAnswer(notes), {}), &body, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return -1;
    }
    *bytes = body.size();
    protocol::Message decoded;
    protocol::DecodeFailure failure;
    QList<NoteEntry> parsed;
    // Parsing runs only if the message was decoded. On failure just the step that failed has a
    // text to give, which is why both messages can be printed side by side.
    if (!protocol::decodeMessage(body, &decoded, &failure) || !parseReceivingNotes(decoded.answer, &parsed, &error)) {
        std::fprintf(stderr, "%s%s\n", qPrintable(failure.message), qPrintable(error));
        return -1;
    }
    return int(parsed.size());
}

// The work of the text anchor: one heading per entry, one line per item with its numbers formatted
// for Brazil, and one indented line per discrepancy. Discrepancies show raw units, so only the
// item numbers carry a formatting cost.
QString plainText(const QList<NoteEntry> &notes)
{
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QString text;
    for (const NoteEntry &e : notes) {
        // The entry number fills %1 first; the eight texts then go in with a single call, which
        // assigns them to %2 to %9 in order.
        text += QStringLiteral("Nota de recebimento  Entrada %1\n%2 - %3 > %4 - %5  %6  %7 %8 %9\n")
                    .arg(e.entry)
                    .arg(e.sendingBranch, e.sendingName, e.receivingBranch, e.receivingName, e.operatorCode,
                         e.invoiceEntry, e.invoiceNumber, e.series);
        for (const NoteItem &item : e.items) {
            text +=
                QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                    .arg(item.sequence, item.product, item.productName,
                         records::formatDisplayNumber(item.sent.toDouble(), QStringLiteral("#,##0.000"), brazil),
                         records::formatDisplayNumber(item.received.toDouble(), QStringLiteral("#,##0.000"), brazil),
                         records::formatDisplayNumber(item.unitValue.toDouble(), QStringLiteral("#,##0.00"), brazil),
                         records::formatDisplayNumber(item.totalValue.toDouble(), QStringLiteral("#,##0.00"), brazil));
            for (const NoteDiscrepancy &line : item.discrepancies)
                text += QStringLiteral("   %1 %2 %3\n")
                            .arg(line.reasonText())
                            .arg(line.quantity.units())
                            .arg(line.value.units());
        }
    }
    return text;
}

// One table per entry for the QTextDocument comparison. It holds less than the real note:
// quantities and values are raw units, and discrepancy lines are left out.
QString html(const QList<NoteEntry> &notes)
{
    QString out;
    for (const NoteEntry &e : notes) {
        // The percent sign in width=100% survives the arg calls because no digit follows it.
        out += QStringLiteral("<h3>Nota de recebimento - entrada %1</h3><p>%2 - %3 &gt; %4 - %5</p>"
                              "<table border=1 cellspacing=0 width=100%><thead><tr><th>Seq.</th><th>Produto</th>"
                              "<th>Descrição</th><th>Enviada</th><th>Recebida</th><th>Valor unit.</th>"
                              "<th>Valor total</th></tr></thead>")
                   .arg(e.entry)
                   .arg(e.sendingBranch, e.sendingName, e.receivingBranch, e.receivingName);
        for (const NoteItem &item : e.items)
            out +=
                QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td><td>%7</td></tr>")
                    .arg(item.sequence, item.product, item.productName)
                    .arg(item.sent.units())
                    .arg(item.received.units())
                    .arg(item.unitValue.units())
                    .arg(item.totalValue.units());
        // The page break after the closing paragraph starts each entry on a new page.
        out += QStringLiteral("</table><p style=\"page-break-after: always\">Transportador / Recebedor</p>");
    }
    return out;
}

// Reads the timer without restarting it, so each measured part has to call restart itself before
// it begins.
double seconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    bool quick = false;
    bool compare = false;
    // QApplication has already removed the arguments it knows from argv. Anything else that is not
    // one of the two switches is ignored.
    for (int i = 1; i < argc; ++i) {
        quick = quick || std::strcmp(argv[i], "--quick") == 0;
        compare = compare || std::strcmp(argv[i], "--compare") == 0;
    }
    const int entries = quick ? 20 : 1000;
    const int items = 20;
    QList<NoteEntry> notes;
    // Numbers run from 1 without repeats, as the join over the wire needs distinct keys.
    for (int e = 1; e <= entries; ++e)
        notes.append(makeEntry(e, items));
    // Three items stay below the first fifth item, so this note has no discrepancy line.
    const QList<NoteEntry> small{makeEntry(1, 3)};
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    QString error;

    QElapsedTimer timer;
    timer.start();
    // Written before the large note, so any one-time setup in the process falls into this figure
    // and not into the one held against the target. Its result is checked only after the large
    // note, to keep the checks out of the timings.
    const int smallPages = writeReceivingNotesPdf(small, dir.filePath(QStringLiteral("small.pdf")), &error);
    const double smallTime = seconds(timer);

    timer.restart();
    QFile text(dir.filePath(QStringLiteral("plain.txt")));
    if (!text.open(QIODevice::WriteOnly) || text.write(plainText(notes).toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write the plain text\n");
        return 1;
    }
    // Closing writes out what QFile still buffers, so it must come before the time is taken.
    text.close();
    const double plainTime = seconds(timer);

    timer.restart();
    const QString pdf = dir.filePath(QStringLiteral("note.pdf"));
    const int pages = writeReceivingNotesPdf(notes, pdf, &error);
    const double noteTime = seconds(timer);
    if (pages < 0 || smallPages < 0) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("receiving note, %d entries x %d items: %.3f s, %d pages, %.1f MB\n", entries, items, noteTime, pages,
                double(QFileInfo(pdf).size()) / 1e6);
    std::printf("  anchor: the same texts as a plain text file: %.3f s\n", plainTime);
    std::printf("  anchor: one note of 3 items: %.3f s\n", smallTime);
    // The verdict is only printed: a missed target still ends with exit code 0.
    std::printf("  target: %s within 2 s\n", quick ? "(quick run: no target)" : noteTime <= 2.0 ? "met" : "MISSED");

    // What fetching the note costs before it is drawn: the answer's packets
    // encoded, sent as a result message, decoded and joined.
    timer.restart();
    qsizetype wireBytes = 0;
    const int wireEntries = throughTheWire(notes, &wireBytes);
    const double wireTime = seconds(timer);
    // Catches both a failed step, which gives -1, and an answer that came back with entries lost
    // or added.
    if (wireEntries != entries) {
        std::fprintf(stderr, "the answer did not travel: %d entries back\n", wireEntries);
        return 1;
    }
    std::printf("the answer over the wire (encode, decode, join), %d entries: %.3f s, %.1f MB\n", entries, wireTime,
                double(wireBytes) / 1e6);

    if (compare) {
        timer.restart();
        {
            // The inner block destroys the writer before the time is read, so whatever it does on
            // closing is counted.
            QPdfWriter writer(dir.filePath(QStringLiteral("qt.pdf")));
            writer.setResolution(300);
            NoteRenderer::preparePage(&writer);
            NoteRenderer(notes, {QString(), QDateTime::currentDateTime()}).render(&writer, &error);
        }
        std::printf("compare, the same layout through Qt's PDF engine: %.3f s\n", seconds(timer));
        // A full run takes 100 of the 1,000 entries and scales by 10: 0.9 s would print as 9.0 s.
        // A quick run takes all 20, with factor 1.
        const int part = std::min(entries, 100);
        const QList<NoteEntry> some = notes.mid(0, part);
        timer.restart();
        QTextDocument document;
        // Building the HTML and parsing it are part of the measured time, as is the pagination
        // done while printing.
        document.setHtml(html(some));
        QPdfWriter writer(dir.filePath(QStringLiteral("document.pdf")));
        NoteRenderer::preparePage(&writer);
        writer.setResolution(300);
        document.print(&writer);
        const double documentTime = seconds(timer);
        timer.restart();
        // The same part of the entries is written again by the direct path, so the two times on
        // the line below compare equal work.
        writeReceivingNotesPdf(some, dir.filePath(QStringLiteral("some.pdf")), &error);
        const double painterTime = seconds(timer);
        std::printf("compare, %d entries: QTextDocument %.3f s (x%d: %.1f s), the direct PDF %.3f s\n", part,
                    documentTime, entries / part, documentTime * entries / part, painterTime);
    }
    return 0;
}
