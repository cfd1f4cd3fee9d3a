/*
 * Turns the server's answer into note entries and refuses all of it at the first value that does
 * not fit. The answer is a list of three packets, read in the order entries, items, discrepancy
 * lines, because each item is attached to an entry and each line to an item already read, found by
 * key in a hash. Reader checks single values and words the refusal; Part loads a packet and, with
 * each cell it hands out, tells Reader which row and field a refusal should name. The caller's
 * list changes only after every row has passed.
 */
#include "note/receivingnote.h"

#include "records/fieldnames.h"
#include "records/layouts.h"
#include "records/recordset.h"

#include <QHash>
#include <QVariantList>

#include <utility>

#include <cmath>

namespace {

// Element paths as the refusal names them ("entrada 2, item 5, elemento 4").
class Reader
{
public:
    // Must be set before the first check, since fail() writes through it.
    QString *error = nullptr;
    // The cell read last, or empty while a packet as a whole is being checked.
    QString where;

    // Its result is false in every case, so a check can end with `return fail(...)`.
    bool fail(const QString &what)
    {
        *error = QStringLiteral("A resposta do servidor a NotaRecebimento é inválida: %1%2.")
                     .arg(where.isEmpty() ? QString() : where + QStringLiteral(": "), what);
        return false;
    }

    // A negative `size` accepts a list of any length.
    bool list(const QVariant &value, qsizetype size, QVariantList *out, const QString &what)
    {
        // The exact type is asked for because toList() would quietly turn other values into an
        // empty list.
        if (value.metaType().id() != QMetaType::QVariantList)
            return fail(QStringLiteral("%1 não é uma lista").arg(what));
        *out = value.toList();
        if (size >= 0 && out->size() != size)
            return fail(QStringLiteral("%1 tem %2 elemento(s), esperavam-se %3").arg(what).arg(out->size()).arg(size));
        return true;
    }

    bool text(const QVariant &value, QString *out)
    {
        // A null of any other type counts as an empty text; a null QString goes on below and ends
        // up empty too.
        if (value.isNull() && value.metaType().id() != QMetaType::QString) {
            out->clear();
            return true;
        }
        if (value.metaType().id() != QMetaType::QString)
            return fail(QStringLiteral("não é um texto"));
        *out = value.toString();
        return true;
    }

    bool number(const QVariant &value, double *out)
    {
        switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            *out = value.toDouble();
            // NaN and infinity leave the switch and get the same refusal as a value that is no
            // number.
            if (std::isfinite(*out))
                return true;
            break;
        default: break;
        }
        return fail(QStringLiteral("não é um número"));
    }

    bool whole(const QVariant &value, qint64 *out)
    {
        double number = 0;
        if (!this->number(value, &number))
            return false;
        // The limit lies below 2^53, so every whole number up to it is exact in a double. 12.5 is
        // refused because its floor is 12. Zero passes here; wholeCell() is what excludes it.
        if (number < 0 || number > 9e15 || std::floor(number) != number)
            return fail(QStringLiteral("não é um número inteiro positivo"));
        *out = qint64(number);
        return true;
    }

    template<int Scale>
    bool decimal(const QVariant &value, records::Decimal<Scale> *out)
    {
        double number = 0;
        if (!this->number(value, &number))
            return false;
        const auto exact = records::Decimal<Scale>::fromDouble(number);
        if (!exact)
            return fail(QStringLiteral("está fora dos limites"));
        *out = *exact;
        return true;
    }

    bool flag(const QVariant &value, bool *out)
    {
        QString text;
        if (!this->text(value, &text))
            return false;
        // A null has become an empty text by now, so a missing flag is refused as well.
        if (text != QLatin1String("S") && text != QLatin1String("N"))
            return fail(QStringLiteral("não é \"S\" nem \"N\""));
        *out = text == QLatin1String("S");
        return true;
    }
};

// A packet of the answer loaded into a record set of its layout; the cells
// are then read by field name.
class Part
{
public:
    // The reader is shared by reference among the parts, so its place is that of the last cell
    // read from whichever of them.
    Part(Reader &r, const records::Layout &layout, const QString &what) : m_r(r), m_set(layout), m_what(what) {}

    bool load(const QVariant &value)
    {
        m_r.where.clear();
        if (value.metaType().id() != QMetaType::QByteArray)
            return m_r.fail(QStringLiteral("%1 não é um pacote").arg(m_what));
        QString reason;
        if (!m_set.loadPacket(value.toByteArray(), &reason))
            return m_r.fail(QStringLiteral("%1: %2").arg(m_what, reason));
        return true;
    }
    int rows() const { return m_set.recordCount(); }
    // Sets the place a refusal names: "<what> <row>, campo <field>".
    QVariant cell(int row, const QString &field)
    {
        // Rows are counted from 1 in messages. A check made after reading a cell relies on this
        // place still being that cell's, so no other cell should be read in between.
        m_r.where = QStringLiteral("%1 %2, campo %3").arg(m_what).arg(row + 1).arg(field);
        return m_set.value(row, m_set.fieldIndex(field));
    }

private:
    Reader &m_r;
    records::RecordSet m_set;
    QString m_what;
};

// Cell readers: a text (null as empty), a whole positive number, an exact
// decimal, an "S"/"N" flag.
bool textCell(Reader &r, Part &p, int row, const QString &field, QString *out)
{
    return r.text(p.cell(row, field), out);
}

bool wholeCell(Reader &r, Part &p, int row, const QString &field, qint64 *out)
{
    const QVariant value = p.cell(row, field);
    // A null can still carry a number type and would then read as 0, so it is told apart before
    // the conversion.
    if (value.isNull())
        return r.fail(QStringLiteral("vazio"));
    return r.whole(value, out) && (*out > 0 || r.fail(QStringLiteral("não é um número inteiro positivo")));
}

template<int Scale>
bool decimalCell(Reader &r, Part &p, int row, const QString &field, records::Decimal<Scale> *out)
{
    const QVariant value = p.cell(row, field);
    // An empty amount is refused rather than taken for zero.
    if (value.isNull())
        return r.fail(QStringLiteral("vazio"));
    return r.decimal(value, out);
}

QString itemKey(qint64 entry, const QString &sequence)
{
    // The separator keeps keys apart: without it, entry 1 with item "23" and entry 12 with item
    // "3" would both be "123". The sequence is compared as text, so "1" and "01" are different
    // items.
    return QString::number(entry) + u'\x1f' + sequence;
}

} // namespace

QString NoteDiscrepancy::reasonText() const
{
    if (reason == QLatin1String("F"))
        return QStringLiteral("Falta");
    if (reason == QLatin1String("A"))
        return QStringLiteral("Avaria");
    if (reason == QLatin1String("S"))
        return QStringLiteral("Sobra");
    // Another code is shown as it is; parseReceivingNotes() lets none through.
    return reason;
}

bool parseReceivingNotes(const QVariant &answer, QList<NoteEntry> *entries, QString *error)
{
    using namespace records::fields;
    Reader r;
    r.error = error;
    QVariantList parts;
    if (!r.list(answer, 3, &parts, QStringLiteral("a resposta")))
        return false;
    Part entryPart(r, records::layouts::cdsNotaEntradas(), QStringLiteral("entrada"));
    Part itemPart(r, records::layouts::cdsNotaItens(), QStringLiteral("item"));
    Part linePart(r, records::layouts::cdsNotaDivergencias(), QStringLiteral("divergência"));
    // All three packets are loaded before any row is read, so an unreadable one is refused before
    // any entry is built.
    if (!entryPart.load(parts.at(0)) || !itemPart.load(parts.at(1)) || !linePart.load(parts.at(2)))
        return false;

    QList<NoteEntry> parsed;
    parsed.reserve(entryPart.rows());
    // Maps an entry's number to its place in `parsed`. Places, unlike pointers, stay right when a
    // list grows and moves its elements.
    QHash<qint64, qsizetype> entryAt;
    for (int i = 0; i < entryPart.rows(); ++i) {
        NoteEntry entry;
        if (!wholeCell(r, entryPart, i, NRENTRADA, &entry.entry))
            return false;
        if (entryAt.contains(entry.entry))
            return r.fail(QStringLiteral("a entrada %1 já foi listada").arg(entry.entry));
        // Pairs each field with its target inside `entry`. The pointers hold only while `entry`
        // stays where it is, so it is moved into the list after they have been used.
        const std::pair<const QString &, QString *> texts[] = {
            {CDFILIAL, &entry.sendingBranch},      {NMFILIAL, &entry.sendingName},
            {CDFILIRECE, &entry.receivingBranch},  {NMFILIRECE, &entry.receivingName},
            {CDFILIPROC, &entry.processingBranch}, {NMFILIPROC, &entry.processingName},
            {CDOPERADOR, &entry.operatorCode},     {NRLANCTONF, &entry.invoiceEntry},
            {NRNOTAFISC, &entry.invoiceNumber},    {CDSERIE, &entry.series}};
        for (const auto &[field, out] : texts) {
            if (!textCell(r, entryPart, i, field, out))
                return false;
        }
        entry.receivedAt = entryPart.cell(i, DTHRENTRADA).toDateTime();
        if (!entry.receivedAt.isValid())
            return r.fail(QStringLiteral("não é uma data e hora"));
        bool reversed = false;
        if (!decimalCell(r, entryPart, i, VRNOTAFISC, &entry.invoiceValue)
            || !r.flag(entryPart.cell(i, IDESTORNADA), &reversed))
            return false;
        entry.reversed = reversed;
        // The size before the append is the place the entry is about to take.
        entryAt.insert(entry.entry, parsed.size());
        parsed.append(std::move(entry));
    }

    // Items and lines kept in the order the server sends them (items by
    // sequence, lines by reason: its database's order, not redone here).
    QHash<QString, std::pair<qsizetype, qsizetype>> itemAt; // entry's place, item's place in it
    for (int i = 0; i < itemPart.rows(); ++i) {
        qint64 number = 0;
        if (!wholeCell(r, itemPart, i, NRENTRADA, &number))
            return false;
        const auto owner = entryAt.constFind(number);
        // An item without its entry refuses the whole answer instead of being left out, so no note
        // is printed with items missing.
        if (owner == entryAt.constEnd())
            return r.fail(QStringLiteral("a entrada %1 não está entre as entradas").arg(number));
        NoteItem item;
        if (!textCell(r, itemPart, i, NRSEQITPROD, &item.sequence))
            return false;
        // A second item with the same key would replace the first in the hash and draw all later
        // discrepancy lines to itself.
        if (itemAt.contains(itemKey(number, item.sequence)))
            return r.fail(QStringLiteral("o item %1 da entrada %2 está repetido").arg(item.sequence).arg(number));
        // The chain stops at the first cell that fails, so the message names that cell and is not
        // overwritten by a later one.
        if (!textCell(r, itemPart, i, CDPRODUTO, &item.product)
            || !textCell(r, itemPart, i, NMPRODUTO, &item.productName)
            || !decimalCell(r, itemPart, i, QTITEMPROD, &item.sent)
            || !decimalCell(r, itemPart, i, QTRECEBIDA, &item.received)
            || !decimalCell(r, itemPart, i, VRUNITITEM, &item.unitValue)
            || !decimalCell(r, itemPart, i, VRTOTAITEM, &item.totalValue))
            return false;
        QList<NoteItem> &items = parsed[*owner].items;
        // Stored before the append, when the size is still the item's future place: the third item
        // of the first entry gets {0, 2}.
        itemAt.insert(itemKey(number, item.sequence), {*owner, items.size()});
        items.append(std::move(item));
    }

    for (int i = 0; i < linePart.rows(); ++i) {
        qint64 number = 0;
        QString sequence;
        if (!wholeCell(r, linePart, i, NRENTRADA, &number) || !textCell(r, linePart, i, NRSEQITPROD, &sequence))
            return false;
        // Looks up entry and item together, as different entries may use the same sequence.
        const auto owner = itemAt.constFind(itemKey(number, sequence));
        if (owner == itemAt.constEnd())
            return r.fail(QStringLiteral("o item %1 da entrada %2 não está entre os itens")
                              .arg(sequence, QString::number(number)));
        NoteDiscrepancy line;
        if (!textCell(r, linePart, i, IDMOTIVO, &line.reason))
            return false;
        // Any other reason, an empty one included, is refused here while the place named is still
        // that of the reason's cell.
        if (line.reason != QLatin1String("F") && line.reason != QLatin1String("A") && line.reason != QLatin1String("S"))
            return r.fail(QStringLiteral("o motivo \"%1\" não é F, A nem S").arg(line.reason));
        if (!decimalCell(r, linePart, i, QTDIVERG, &line.quantity)
            || !decimalCell(r, linePart, i, VRDIVERG, &line.value) || !textCell(r, linePart, i, DSOBSERV, &line.note)
            || !wholeCell(r, linePart, i, NRDIVERG, &line.number))
            return false;
        // Both places are still right, because nothing has been removed or reordered since the
        // items were read.
        parsed[owner->first].items[owner->second].discrepancies.append(std::move(line));
    }
    *entries = std::move(parsed);
    return true;
}
