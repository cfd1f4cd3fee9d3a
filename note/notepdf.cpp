/*
 * Writes the notes as a complete PDF file, object by object, without painting. The notes are laid
 * out on a device used only for measuring, each page's drawing operators are built in memory, and
 * output starts once all of them have been encoded. That order keeps the promise behind a result
 * of 0: the device is still untouched and the caller can fill it another way. PdfFile counts the
 * bytes it sends, because the table at the end of the file lists where each object begins, so
 * everything must be written through it.
 */
#include "note/notepdf.h"

#include "note/notelayout.h"

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QPdfWriter>

#include <array>
#include <vector>

namespace {

// The layout's resolution: fine enough that the hinted pixel widths are
// the fonts' own widths to a hundredth of a point.
constexpr int layoutDpi = 720;
// At 720 dots per inch a layout pixel is 0.1 point.
constexpr double pointsPerPixel = 72.0 / layoutDpi;
// 12 mm, about 34.02 points. It must equal the margin NoteRenderer::preparePage() sets, since the
// layout counts from inside that margin and the PDF from the sheet's edge.
constexpr double marginPoints = 12 / 25.4 * 72;
// A4 in points: 210 / 25.4 * 72 across, 297 / 25.4 * 72 down.
constexpr double pageWidthPoints = 595.2756;
constexpr double pageHeightPoints = 841.8898;

// WinAnsiEncoding's byte of a character: Latin-1's above 0xA0, and the
// characters Windows-1252 puts in 0x80..0x9F; 0 when it has none.
char winAnsi(char16_t c)
{
    // These characters keep their own number as the byte: U+00E7 becomes 0xE7.
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    static const char16_t extras[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // The place in the table gives the byte: 0x20AC, at place 0, becomes 0x80. Zero entries are
    // bytes without a character and are skipped, so U+0000 does not match them.
    for (int i = 0; i < 32; ++i) {
        if (extras[i] && extras[i] == c)
            return char(0x80 + i);
    }
    return 0;
}

// A PDF string's bytes; false when a character has no byte.
bool appendString(QByteArray *out, const QString &text)
{
    out->append('(');
    // Goes by UTF-16 units: a character beyond U+FFFF comes as two surrogates, neither of which
    // has a byte, so it is refused too.
    for (const QChar qc : text) {
        const char byte = winAnsi(qc.unicode());
        // Leaves an unfinished string in `out`, so the caller has to drop the whole buffer.
        if (!byte)
            return false;
        // Parentheses delimit the string and the backslash escapes, so A(1) is written as
        // (A\(1\)).
        if (byte == '(' || byte == ')' || byte == '\\')
            out->append('\\');
        out->append(byte);
    }
    out->append(')');
    return true;
}

// Fixed notation, because PDF has no exponents; the decimal separator is a point whatever the
// locale.
void appendNumber(QByteArray *out, double value)
{
    out->append(QByteArray::number(value, 'f', 2));
}

// Numbers the objects, sends them to a device it does not own and remembers where each began.
// Numbers are reserved apart from writing, so an object can refer to one that is written later.
class PdfFile
{
public:
    explicit PdfFile(QIODevice *out) : m_out(out) {}

    // Object numbers are handed out in order; offsets noted as written.
    int reserve()
    {
        // -1 holds the place until object() knows the offset. Every reserved number has to be
        // written before finish(), which puts all the offsets in the table.
        m_offsets.push_back(-1);
        return int(m_offsets.size());
    }

    void object(int number, const QByteArray &body)
    {
        // Taken before writing, so it points at the object's first line. Object numbers start at
        // 1, places in the vector at 0.
        m_offsets[size_t(number - 1)] = m_written;
        write(QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n");
    }

    void stream(int number, const QByteArray &content)
    {
        // qCompress puts the length in 4 bytes before the zlib stream.
        const QByteArray packed = qCompress(content, 6).mid(4);
        // /Length counts the packed bytes alone, not the line breaks around them.
        object(number, "<< /Length " + QByteArray::number(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed
                           + "\nendstream");
    }

    void write(const QByteArray &bytes)
    {
        // After the first short write nothing more is sent, so the callers need to ask failed()
        // only once, at the end.
        if (m_failed)
            return;
        if (m_out->write(bytes) != bytes.size())
            m_failed = true;
        m_written += bytes.size();
    }

    void finish(int root, int info)
    {
        const qint64 xref = m_written;
        // Entry 0 is the head of the free list, so the table has one row more than there are
        // objects: three pages make 5 + 2 * 3 = 11 objects and 12 rows.
        QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
        // Readers find a row by its number, so each must take exactly 20 bytes: the offset padded
        // to ten digits (1234 becomes 0000001234) and a space before the line break.
        for (const qint64 offset : m_offsets)
            table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        table += "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root " + QByteArray::number(root)
                 + " 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n" + QByteArray::number(xref)
                 + "\n%%EOF\n";
        write(table);
    }

    bool failed() const { return m_failed; }

private:
    QIODevice *m_out;
    std::vector<qint64> m_offsets;
    // Equals the position in the file only when the device stood at its start as the first byte
    // was written.
    qint64 m_written = 0;
    bool m_failed = false;
};

} // namespace

int writeNotePdfDirect(const QList<NoteEntry> &notes, const NoteRenderer::Options &options, QIODevice *out,
                       QString *error)
{
    if (notes.isEmpty()) {
        *error = QStringLiteral("Nenhuma entrada para a nota de recebimento.");
        return -1;
    }
    // A PDF writer never painted on: the A4 page's metrics for the layout.
    QBuffer unused;
    QPdfWriter metrics(&unused);
    metrics.setResolution(layoutDpi);
    NoteRenderer::preparePage(&metrics);
    NoteLayout layout(&metrics, options.productMask);
    // With another font the measured widths would not be Helvetica's, and the line breaks and
    // right-aligned texts would not fit what the reader draws.
    if (!layout.hasMetricFont())
        return 0;
    for (const NoteEntry &entry : notes)
        layout.addEntry(entry);
    const std::vector<NotePage> &pages = layout.pages();
    const int total = int(pages.size());

    const QString printed =
        options.printedAt.isValid()
            ? QStringLiteral("Emitida em %1").arg(options.printedAt.toString(QStringLiteral("dd/MM/yyyy HH:mm")))
            : QString();
    // The footer is the last line of the printable area, at the same place where NoteRenderer
    // paints it.
    const double footerBaseline =
        layout.height() - layout.metrics(NoteSmall).lineSpacing() + layout.metrics(NoteSmall).ascent();
    std::array<QByteArray, NoteFontCount> fontSelect;
    for (int kind = 0; kind < NoteFontCount; ++kind) {
        const QFont &font = layout.font(NoteFont(kind));
        // /F1 and /F2 are the names the page resources below give to the regular and the bold
        // font. The size goes from pixels to points: 90 pixels become 9.00.
        fontSelect[size_t(kind)] = (font.bold() ? QByteArray("/F2 ") : QByteArray("/F1 "))
                                   + QByteArray::number(font.pixelSize() * pointsPerPixel, 'f', 2) + " Tf\n";
    }

    // Every page's content first: a character without a byte leaves the
    // file untouched for the other path.
    std::vector<QByteArray> contents;
    contents.reserve(pages.size());
    for (int p = 0; p < total; ++p) {
        const NotePage &page = pages[size_t(p)];
        // Rules are gathered apart from texts because PDF allows no path drawing between BT and
        // ET.
        QByteArray rules = "0 G 0.28 w\n";
        QByteArray texts = "BT\n";
        // No font carries over from one page's content to the next, so the first text of each page
        // has to select its own.
        int current = -1;
        const auto x = [](double px) { return marginPoints + px * pointsPerPixel; };
        // PDF counts upwards from the bottom of the sheet, the layout downwards from the margin: y
        // = 0 becomes 841.89 - 34.02 = 807.87.
        const auto y = [](double px) { return pageHeightPoints - marginPoints - px * pointsPerPixel; };
        const auto text = [&](NoteFont font, QPointF at, const QString &line) {
            if (font != current) {
                texts += fontSelect[font];
                current = font;
            }
            // Tm sets the position outright instead of moving from the previous text, so the order
            // of the texts does not matter.
            texts += "1 0 0 1 ";
            appendNumber(&texts, x(at.x()));
            texts += ' ';
            appendNumber(&texts, y(at.y()));
            texts += " Tm ";
            if (!appendString(&texts, line))
                return false;
            texts += " Tj\n";
            return true;
        };
        for (const NoteOp &op : page.ops) {
            if (op.text.isEmpty()) {
                appendNumber(&rules, x(op.at.x()));
                rules += ' ';
                appendNumber(&rules, y(op.at.y()));
                rules += " m ";
                appendNumber(&rules, x(op.to.x()));
                rules += ' ';
                appendNumber(&rules, y(op.to.y()));
                rules += " l S\n";
            } else if (!text(op.font, op.at, op.text)) {
                return 0;
            }
        }
        QString left = page.entryText;
        if (!printed.isEmpty())
            left += QStringLiteral(" - ") + printed;
        const QString number = QStringLiteral("Página %1 de %2").arg(p + 1).arg(total);
        // The footer passes the same test as the body, as the entry's text may also hold a
        // character without a byte. The page number ends at the right edge, by its measured width.
        if (!text(NoteSmall, QPointF(0, footerBaseline), left)
            || !text(NoteSmall, QPointF(layout.width() - layout.advance(NoteSmall, number), footerBaseline), number))
            return 0;
        texts += "ET\n";
        contents.push_back(rules + texts);
    }

    // From here on bytes reach `out`, so 0 can no longer be returned.
    PdfFile pdf(out);
    // The bytes above 0x7F in the second line tell transfer programs that the file is binary.
    pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    const int catalog = pdf.reserve();
    const int tree = pdf.reserve();
    const int regular = pdf.reserve();
    const int bold = pdf.reserve();
    const int info = pdf.reserve();
    pdf.object(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(tree) + " 0 R >>");
    pdf.object(regular, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    pdf.object(bold, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>");
    const QByteArray resources = "/Resources << /Font << /F1 " + QByteArray::number(regular) + " 0 R /F2 "
                                 + QByteArray::number(bold) + " 0 R >> >>";
    const QByteArray box = "/MediaBox [0 0 " + QByteArray::number(pageWidthPoints, 'f', 4) + ' '
                           + QByteArray::number(pageHeightPoints, 'f', 4) + "]";
    QByteArray kids;
    for (const QByteArray &content : contents) {
        const int page = pdf.reserve();
        const int stream = pdf.reserve();
        pdf.stream(stream, content);
        pdf.object(page, "<< /Type /Page /Parent " + QByteArray::number(tree) + " 0 R " + box + ' ' + resources
                             + " /Contents " + QByteArray::number(stream) + " 0 R >>");
        kids += QByteArray::number(page) + " 0 R ";
    }
    // Written after the pages, when their numbers are known; its own number was reserved earlier
    // because each page names it as parent.
    pdf.object(tree, "<< /Type /Pages /Kids [ " + kids + "] /Count " + QByteArray::number(total) + " >>");
    QByteArray infoBody = "<< /Title ";
    // This text and the producer's are plain ASCII, so the result needs no check.
    appendString(&infoBody, QStringLiteral("Nota de recebimento"));
    infoBody += " /Producer ";
    appendString(&infoBody, QStringLiteral("QTR - Recebimento Remessa"));
    infoBody += " /CreationDate (D:"
                + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "Z) >>";
    pdf.object(info, infoBody);
    pdf.finish(catalog, info);
    if (pdf.failed()) {
        *error = QStringLiteral("Não foi possível gravar a nota de recebimento: %1").arg(out->errorString());
        return -1;
    }
    return total;
}
