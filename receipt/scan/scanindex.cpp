/*
 * Turns the fetched invoices and items into hash tables, so that later lookups need no search
 * through the lists. Results are positions in those lists, valid until the next build. Invoices
 * are entered before items, because each item finds its invoice through the branch and entry
 * table. Bar codes arrive separately through setBarcodes and outlive a build, but not a clear.
 */
#include "receipt/scan/scanindex.h"

#include "records/checkdigits.h"

namespace {

// The code "01.02.003.0010" becomes "01020030010".
QString digitsOf(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

} // namespace

QString ScanIndex::withoutZeros(const QString &digits)
{
    qsizetype first = 0;
    // Stops before the last digit, so a zero keeps one digit; empty text comes back empty.
    while (first < digits.size() - 1 && digits.at(first) == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

void ScanIndex::clear()
{
    *this = ScanIndex();
}

void ScanIndex::build(QList<Invoice> invoices, QList<Item> items)
{
    // The clear below resets the bar codes too, so they are set aside here.
    const QHash<QString, QString> gtins = m_gtins;
    const bool barcodes = m_barcodesLoaded;
    clear();
    m_invoices = std::move(invoices);
    m_items = std::move(items);
    for (int i = 0; i < m_invoices.size(); ++i) {
        const Invoice &inv = m_invoices.at(i);
        // Entry and invoice numbers may repeat, so each keeps a list of invoices. The branch and
        // entry pair names just one: a repeated pair leaves the later invoice.
        m_byEntry[withoutZeros(inv.entry.trimmed())].append(i);
        m_byNumber[withoutZeros(inv.number.trimmed())].append(i);
        m_byKey.insert({inv.branch, inv.entry}, i);
    }
    for (int i = 0; i < m_items.size(); ++i) {
        const Item &it = m_items.at(i);
        const int inv = m_byKey.value({it.branch, it.entry}, -1);
        m_productItems[it.product].append(i);
        // The key is trimmed but the value is the product as stored, since itemsOf matches on the
        // stored text.
        if (!it.product.trimmed().isEmpty())
            m_productCodes.insert(it.product.trimmed(), it.product);
        const QString tree = digitsOf(it.treeCode);
        if (!tree.isEmpty())
            m_productCodes.insert(tree, it.product);
        if (inv >= 0) {
            m_invoiceItems[inv].append(i);
            m_invoiceProductItems[{inv, it.product}].append(i);
        }
    }
    // The bar codes belong to products, not to the fetch: kept.
    m_gtins = gtins;
    m_barcodesLoaded = barcodes;
    m_built = true;
}

void ScanIndex::setBarcodes(const QList<std::pair<QString, QString>> &codes, int *refused)
{
    m_gtins.clear();
    int bad = 0;
    for (const auto &[code, product] : codes) {
        // An empty result marks a code that is no valid GTIN.
        const QString gtin = records::normalizedGtin(code.trimmed());
        if (gtin.isEmpty()) {
            ++bad;
            continue;
        }
        m_gtins.insert(gtin, product);
    }
    m_barcodesLoaded = true;
    if (refused)
        *refused = bad;
}

QList<int> ScanIndex::invoicesByEntry(const QString &digits) const
{
    return m_byEntry.value(withoutZeros(digits));
}

QList<int> ScanIndex::invoicesByNumber(const QString &digits) const
{
    return m_byNumber.value(withoutZeros(digits));
}

QList<int> ScanIndex::invoicesByKey(int series, int number) const
{
    QList<int> found;
    const QString wanted = QString::number(series);
    for (const int i : m_byNumber.value(QString::number(number))) {
        const QString s = m_invoices.at(i).series.trimmed();
        bool numeric = false;
        const int value = s.toInt(&numeric);
        // The number alone may belong to invoices of several series. A stored "002" reads as 2 and
        // matches a key's series 2; a series that is not a number is compared as text.
        if (numeric ? value == series : withoutZeros(s) == wanted)
            found.append(i);
    }
    return found;
}

int ScanIndex::invoiceOf(const QString &branch, const QString &entry) const
{
    return m_byKey.value({branch, entry}, -1);
}

QString ScanIndex::productOfCode(const QString &code) const
{
    const QString trimmed = code.trimmed();
    if (const auto it = m_productCodes.constFind(trimmed); it != m_productCodes.cend())
        return it.value();
    // The second try ignores separators: "010200300 10" finds the product stored as
    // "01.02.003.0010".
    const QString digits = digitsOf(trimmed);
    return digits.isEmpty() ? QString() : m_productCodes.value(digits);
}

QList<int> ScanIndex::itemsOf(int invoice, const QString &product) const
{
    return m_invoiceProductItems.value({invoice, product});
}
