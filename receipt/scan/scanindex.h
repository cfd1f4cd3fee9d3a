#pragma once

#include "records/decimal.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// What a scan may name in the fetched lists, looked up in constant time:
// invoices by entry number, invoice number, and series and number (of an
// access key); products by bar code (14-digit form) or by their own codes;
// the items of an invoice by product. Built once per fetch from the rows as
// they were loaded; rows are referred to by their index here.
class ScanIndex
{
public:
    struct Invoice
    {
        int row = -1; // in the invoice list
        QString branch, entry, number, series;
    };
    struct Item
    {
        QString branch, entry, sequence;
        QString product;  // CDPRODUTO
        QString treeCode; // CDARVPROD, as stored
        QString name;
        records::Quantity sent;
    };

    // Replaces everything; items of an invoice not among `invoices` are kept
    // but belong to none.
    void build(QList<Invoice> invoices, QList<Item> items);
    // Replaces the bar codes: (code as stored, product) pairs. Codes that are
    // not valid GTINs are left out and counted in *refused.
    void setBarcodes(const QList<std::pair<QString, QString>> &codes, int *refused = nullptr);
    bool hasBarcodes() const { return m_barcodesLoaded; }
    void clear();
    bool isBuilt() const { return m_built; }

    int invoiceCount() const { return int(m_invoices.size()); }
    int itemCount() const { return int(m_items.size()); }
    const Invoice &invoice(int index) const { return m_invoices.at(index); }
    const Item &item(int index) const { return m_items.at(index); }
    // The products whose codes a bar code query asks for, each once.
    QStringList products() const { return m_productItems.keys(); }

    // Invoice indices; numbers compared without leading zeros.
    QList<int> invoicesByEntry(const QString &digits) const;
    QList<int> invoicesByNumber(const QString &digits) const;
    QList<int> invoicesByKey(int series, int number) const;
    // The invoice of a list row's key; -1 when none.
    int invoiceOf(const QString &branch, const QString &entry) const;

    // The product of a bar code in 14-digit form; empty when unknown.
    QString productOfGtin(const QString &gtin14) const { return m_gtins.value(gtin14); }
    // The product whose CDPRODUTO or CDARVPROD (digits alone, as a scanner
    // or the clerk may leave out its dots) is `code`; empty when none.
    QString productOfCode(const QString &code) const;
    // Items of an invoice, in the list's order; of one product of it.
    QList<int> itemsOf(int invoice) const { return m_invoiceItems.value(invoice); }
    QList<int> itemsOf(int invoice, const QString &product) const;
    // Whether any item of the list is of `product`.
    bool hasItems(const QString &product) const { return m_productItems.contains(product); }

    // Digits without leading zeros ("000120" -> "120", "000" -> "0").
    static QString withoutZeros(const QString &digits);

private:
    bool m_built = false;
    bool m_barcodesLoaded = false;
    QList<Invoice> m_invoices;
    QList<Item> m_items;
    QHash<QString, QList<int>> m_byEntry;
    QHash<QString, QList<int>> m_byNumber;
    QHash<std::pair<QString, QString>, int> m_byKey;
    QHash<QString, QString> m_gtins;
    QHash<QString, QString> m_productCodes;
    QHash<QString, QList<int>> m_productItems;
    QHash<int, QList<int>> m_invoiceItems;
    QHash<std::pair<int, QString>, QList<int>> m_invoiceProductItems;
};
