#include "note/receivingnote.h"

#include "host/methodanswer.h"

#include <QVariantList>

#include <cmath>

namespace {

// Element paths as the refusal names them ("entrada 2, item 5, elemento 4").
class Reader
{
public:
    QString *error = nullptr;
    QString where;

    bool fail(const QString &what)
    {
        *error = QStringLiteral("A resposta do servidor a NotaRecebimento é inválida: %1%2.")
                     .arg(where.isEmpty() ? QString() : where + QStringLiteral(": "), what);
        return false;
    }

    bool list(const QVariant &value, qsizetype size, QVariantList *out, const QString &what)
    {
        if (value.metaType().id() != QMetaType::QVariantList)
            return fail(QStringLiteral("%1 não é uma lista").arg(what));
        *out = value.toList();
        if (size >= 0 && out->size() != size)
            return fail(QStringLiteral("%1 tem %2 elemento(s), esperavam-se %3").arg(what).arg(out->size()).arg(size));
        return true;
    }

    bool text(const QVariant &value, int index, QString *out)
    {
        if (value.isNull() && value.metaType().id() != QMetaType::QString) {
            out->clear();
            return true;
        }
        if (value.metaType().id() != QMetaType::QString)
            return fail(QStringLiteral("o elemento %1 não é um texto").arg(index));
        *out = value.toString();
        return true;
    }

    bool number(const QVariant &value, int index, double *out)
    {
        switch (value.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            *out = value.toDouble();
            if (std::isfinite(*out))
                return true;
            break;
        default: break;
        }
        return fail(QStringLiteral("o elemento %1 não é um número").arg(index));
    }

    bool whole(const QVariant &value, int index, qint64 *out)
    {
        double number = 0;
        if (!this->number(value, index, &number))
            return false;
        if (number < 0 || number > 9e15 || std::floor(number) != number)
            return fail(QStringLiteral("o elemento %1 não é um número inteiro positivo").arg(index));
        *out = qint64(number);
        return true;
    }

    template<int Scale>
    bool decimal(const QVariant &value, int index, records::Decimal<Scale> *out)
    {
        double number = 0;
        if (!this->number(value, index, &number))
            return false;
        const auto exact = records::Decimal<Scale>::fromDouble(number);
        if (!exact)
            return fail(QStringLiteral("o elemento %1 está fora dos limites").arg(index));
        *out = *exact;
        return true;
    }

    bool flag(const QVariant &value, int index, bool *out)
    {
        QString text;
        if (!this->text(value, index, &text))
            return false;
        if (text != QLatin1String("S") && text != QLatin1String("N"))
            return fail(QStringLiteral("o elemento %1 não é \"S\" nem \"N\"").arg(index));
        *out = text == QLatin1String("S");
        return true;
    }
};

bool readLine(Reader &r, const QVariant &value, NoteDiscrepancy *line)
{
    QVariantList cells;
    if (!r.list(value, 5, &cells, QStringLiteral("a linha de divergência")))
        return false;
    if (!r.text(cells.at(0), 0, &line->reason))
        return false;
    if (line->reason != QLatin1String("F") && line->reason != QLatin1String("A") && line->reason != QLatin1String("S"))
        return r.fail(QStringLiteral("o motivo \"%1\" não é F, A nem S").arg(line->reason));
    return r.decimal(cells.at(1), 1, &line->quantity) && r.decimal(cells.at(2), 2, &line->value)
           && r.text(cells.at(3), 3, &line->note) && r.whole(cells.at(4), 4, &line->number);
}

bool readItem(Reader &r, const QVariant &value, NoteItem *item)
{
    QVariantList cells;
    if (!r.list(value, 8, &cells, QStringLiteral("o item")))
        return false;
    if (!r.text(cells.at(0), 0, &item->sequence) || !r.text(cells.at(1), 1, &item->product)
        || !r.text(cells.at(2), 2, &item->productName) || !r.decimal(cells.at(3), 3, &item->sent)
        || !r.decimal(cells.at(4), 4, &item->received) || !r.decimal(cells.at(5), 5, &item->unitValue)
        || !r.decimal(cells.at(6), 6, &item->totalValue))
        return false;
    QVariantList lines;
    if (!r.list(cells.at(7), -1, &lines, QStringLiteral("o elemento 7 (as divergências)")))
        return false;
    const QString itemWhere = r.where;
    item->discrepancies.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        r.where = QStringLiteral("%1, divergência %2").arg(itemWhere).arg(i + 1);
        NoteDiscrepancy line;
        if (!readLine(r, lines.at(i), &line))
            return false;
        item->discrepancies.append(line);
    }
    r.where = itemWhere;
    return true;
}

bool readEntry(Reader &r, const QVariant &value, NoteEntry *entry)
{
    QVariantList cells;
    if (!r.list(value, 15, &cells, QStringLiteral("a entrada")))
        return false;
    if (!r.whole(cells.at(0), 0, &entry->entry))
        return false;
    QString *texts[] = {&entry->sendingBranch, &entry->sendingName,      &entry->receivingBranch,
                        &entry->receivingName, &entry->processingBranch, &entry->processingName,
                        &entry->operatorCode};
    for (int i = 0; i < 7; ++i) {
        if (!r.text(cells.at(i + 1), i + 1, texts[i]))
            return false;
    }
    entry->receivedAt = host::MethodAnswer::dateTimeOf(cells.at(8));
    if (!entry->receivedAt.isValid())
        return r.fail(QStringLiteral("o elemento 8 não é uma data e hora"));
    if (!r.text(cells.at(9), 9, &entry->invoiceEntry) || !r.text(cells.at(10), 10, &entry->invoiceNumber)
        || !r.text(cells.at(11), 11, &entry->series) || !r.decimal(cells.at(12), 12, &entry->invoiceValue)
        || !r.flag(cells.at(13), 13, &entry->reversed))
        return false;
    QVariantList items;
    if (!r.list(cells.at(14), -1, &items, QStringLiteral("o elemento 14 (os itens)")))
        return false;
    const QString entryWhere = r.where;
    entry->items.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        r.where = QStringLiteral("%1, item %2").arg(entryWhere).arg(i + 1);
        NoteItem item;
        if (!readItem(r, items.at(i), &item))
            return false;
        entry->items.append(std::move(item));
    }
    return true;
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
    return reason;
}

bool parseReceivingNotes(const QVariant &answer, QList<NoteEntry> *entries, QString *error)
{
    Reader r;
    r.error = error;
    QVariantList rows;
    if (!r.list(answer, -1, &rows, QStringLiteral("a resposta")))
        return false;
    QList<NoteEntry> parsed;
    parsed.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        r.where = QStringLiteral("entrada %1").arg(i + 1);
        NoteEntry entry;
        if (!readEntry(r, rows.at(i), &entry))
            return false;
        parsed.append(std::move(entry));
    }
    *entries = std::move(parsed);
    return true;
}
