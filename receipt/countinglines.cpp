#include "receipt/countinglines.h"

#include "records/displayformat.h"
#include "records/fieldnames.h"
#include "records/layouts.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

constexpr qsizetype index(CountingLines::Reason reason)
{
    return static_cast<qsizetype>(reason);
}

const QString QuantityFormat = QStringLiteral("#,##0.000");

// C0, DEL and C1: no text field of the system holds one.
qsizetype controlCharacterAt(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Control)
            return i;
    }
    return -1;
}

} // namespace

const std::array<CountingLines::Reason, 3> &CountingLines::reasons()
{
    static const std::array<Reason, 3> all{Reason::Short, Reason::Damaged, Reason::Over};
    return all;
}

QString CountingLines::code(Reason reason)
{
    switch (reason) {
    case Reason::Short: return QStringLiteral("F");
    case Reason::Damaged: return QStringLiteral("A");
    case Reason::Over: return QStringLiteral("S");
    }
    return QString();
}

std::optional<CountingLines::Reason> CountingLines::reasonOf(const QString &text)
{
    for (Reason reason : reasons()) {
        if (code(reason) == text)
            return reason;
    }
    return std::nullopt;
}

QString CountingLines::name(Reason reason)
{
    switch (reason) {
    case Reason::Short: return QStringLiteral("Falta");
    case Reason::Damaged: return QStringLiteral("Avaria");
    case Reason::Over: return QStringLiteral("Sobra");
    }
    return QString();
}

QString CountingLines::describe(Reason reason, records::Quantity quantity)
{
    const char *how = reason == Reason::Short     ? "a menos"
                      : reason == Reason::Damaged ? "com avaria"
                                                  : "a mais";
    return QStringLiteral("%1 %2 (%3)")
        .arg(quantityText(quantity), QLatin1String(how), name(reason));
}

QString CountingLines::quantityText(records::Quantity quantity)
{
    return records::formatDisplayNumber(quantity.toDouble(), QuantityFormat);
}

std::optional<records::Quantity> CountingLines::quantityFromText(const QString &text, QString *why)
{
    // Read as digits rather than through a double, so what the clerk typed
    // is the quantity exactly or a refusal, never a rounding.
    const QLocale locale;
    QString digits = text.trimmed();
    if (digits.isEmpty()) {
        *why = QStringLiteral("Informe a quantidade");
        return std::nullopt;
    }
    if (digits.startsWith(locale.negativeSign()) || digits.startsWith(u'-')) {
        *why = QStringLiteral("A quantidade não pode ser negativa");
        return std::nullopt;
    }
    const QString point = locale.decimalPoint();
    const qsizetype at = digits.indexOf(point);
    QString whole = at < 0 ? digits : digits.left(at);
    const QString fraction = at < 0 ? QString() : digits.mid(at + point.size());
    const auto allDigits = [](const QString &s) {
        for (QChar c : s) {
            if (c < u'0' || c > u'9')
                return false;
        }
        return true;
    };
    // Group separators only where the grid puts them, every three digits:
    // "1,5" typed in a locale whose separator is the comma is no 15.
    bool grouped = true;
    if (whole.contains(locale.groupSeparator())) {
        const QStringList groups = whole.split(locale.groupSeparator());
        grouped = !groups.constFirst().isEmpty() && groups.constFirst().size() <= 3;
        for (qsizetype g = 1; g < groups.size(); ++g)
            grouped = grouped && groups.at(g).size() == 3;
        whole = groups.join(QString());
    }
    if (!grouped || (whole.isEmpty() && fraction.isEmpty()) || !allDigits(whole)
        || !allDigits(fraction)) {
        *why = QStringLiteral("\"%1\" não é uma quantidade").arg(text.trimmed());
        return std::nullopt;
    }
    if (fraction.size() > records::QuantityScale) {
        *why = QStringLiteral("A quantidade tem no máximo %1 casas decimais")
                   .arg(records::QuantityScale);
        return std::nullopt;
    }
    QString w = whole;
    while (w.size() > 1 && w.startsWith(u'0'))
        w.remove(0, 1);
    if (w.size() > 15 - records::QuantityScale) {
        *why = QStringLiteral("A quantidade é grande demais");
        return std::nullopt;
    }
    const qint64 units =
        w.toLongLong() * 1000 + fraction.leftJustified(records::QuantityScale, u'0').toLongLong();
    return records::Quantity::fromUnits(units);
}

CountingLines::CountingLines(QObject *parent) : QObject(parent) {}

QString CountingLines::check(const Item &item, records::Quantity sent, const Line &line) const
{
    if (line.quantity.units() <= 0)
        return QStringLiteral("A quantidade deve ser maior que zero");
    if (line.quantity.units() > records::MaxStoredUnits
        || (line.reason == Reason::Over
            && sent.units() > records::MaxStoredUnits - line.quantity.units()))
        return QStringLiteral("A quantidade é grande demais");
    if (line.note.size() > NoteSize)
        return QStringLiteral("A observação tem %1 caracteres; o máximo é %2")
            .arg(line.note.size())
            .arg(NoteSize);
    if (const qsizetype at = controlCharacterAt(line.note); at >= 0)
        return QStringLiteral("A observação contém um caractere de controle (posição %1)")
            .arg(at + 1);

    Lines lines;
    if (const auto found = m_items.find(item); found != m_items.end())
        lines = found->second;
    lines[index(line.reason)] = line;
    const bool over = lines[index(Reason::Over)].has_value();
    const bool other = lines[index(Reason::Short)] || lines[index(Reason::Damaged)];
    if (over && other) {
        return line.reason == Reason::Over
                   ? QStringLiteral("O item já tem Falta ou Avaria; uma Sobra exclui as duas")
                   : QStringLiteral("O item já tem uma Sobra, que exclui Falta e Avaria");
    }
    records::Quantity missing;
    for (Reason reason : {Reason::Short, Reason::Damaged}) {
        if (lines[index(reason)])
            missing += lines[index(reason)]->quantity;
    }
    if (missing > sent)
        return QStringLiteral("Falta e Avaria somam %1, mais que os %2 enviados")
            .arg(quantityText(missing), quantityText(sent));
    return QString();
}

bool CountingLines::setLine(const Item &item, records::Quantity sent, const Line &line,
                            QString *why)
{
    const QString refusal = check(item, sent, line);
    if (!refusal.isEmpty()) {
        *why = refusal;
        return false;
    }
    std::optional<Line> &slot = m_items[item][index(line.reason)];
    if (slot == line)
        return true;
    slot = line;
    emit changed();
    return true;
}

bool CountingLines::removeLine(const Item &item, Reason reason)
{
    const auto found = m_items.find(item);
    if (found == m_items.end() || !found->second[index(reason)])
        return false;
    found->second[index(reason)].reset();
    if (std::none_of(found->second.begin(), found->second.end(),
                     [](const auto &l) { return l.has_value(); }))
        m_items.erase(found);
    emit changed();
    return true;
}

bool CountingLines::removeItem(const Item &item)
{
    if (m_items.erase(item) == 0)
        return false;
    emit changed();
    return true;
}

int CountingLines::removeInvoice(const QString &branch, const QString &entry)
{
    int removed = 0;
    for (auto it = m_items.lower_bound(Item{branch, entry, QString()});
         it != m_items.end() && it->first.branch == branch && it->first.entry == entry;) {
        for (const auto &l : it->second)
            removed += l ? 1 : 0;
        it = m_items.erase(it);
    }
    if (removed > 0)
        emit changed();
    return removed;
}

void CountingLines::clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    emit changed();
}

std::optional<CountingLines::Line> CountingLines::line(const Item &item, Reason reason) const
{
    const auto found = m_items.find(item);
    return found == m_items.end() ? std::nullopt : found->second[index(reason)];
}

QList<CountingLines::Line> CountingLines::linesOf(const Item &item) const
{
    QList<Line> out;
    if (const auto found = m_items.find(item); found != m_items.end()) {
        for (const auto &l : found->second) {
            if (l)
                out.append(*l);
        }
    }
    return out;
}

bool CountingLines::hasLines(const Item &item) const
{
    return m_items.find(item) != m_items.end();
}

bool CountingLines::hasInvoiceLines(const QString &branch, const QString &entry) const
{
    const auto it = m_items.lower_bound(Item{branch, entry, QString()});
    return it != m_items.end() && it->first.branch == branch && it->first.entry == entry;
}

QList<CountingLines::Item> CountingLines::items() const
{
    QList<Item> out;
    out.reserve(qsizetype(m_items.size()));
    for (const auto &[item, lines] : m_items)
        out.append(item);
    return out;
}

int CountingLines::itemCount() const
{
    return int(m_items.size());
}

int CountingLines::lineCount() const
{
    int count = 0;
    for (const auto &[item, lines] : m_items) {
        for (const auto &l : lines)
            count += l ? 1 : 0;
    }
    return count;
}

bool CountingLines::isEmpty() const
{
    return m_items.empty();
}

records::Packet CountingLines::packet(const QList<std::pair<QString, QString>> &invoices) const
{
    records::Packet p;
    p.fields = records::layouts::cdsDivergencia().fields;
    const QSet<std::pair<QString, QString>> wanted(invoices.cbegin(), invoices.cend());
    for (const auto &[item, lines] : m_items) {
        if (!wanted.contains({item.branch, item.entry}))
            continue;
        for (const auto &l : lines) {
            if (!l)
                continue;
            // No note goes as an empty text rather than null: the register
            // stores a text for every line.
            p.rows.append(QVariantList{item.branch, item.entry, item.sequence, code(l->reason),
                                       l->quantity.toDouble(), QVariant(l->note)});
        }
    }
    return p;
}
