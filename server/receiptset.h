#pragma once

#include "server/batchinsert.h"
#include "server/database.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <map>
#include <tuple>
#include <vector>

namespace server {

// A stock position's key, in the primary key's order.
struct StockKey
{
    QString branch, warehouse, location, product, lot, subLot;
    // The parts in the key's order.
    std::array<const QString *, 6> parts() const { return {&branch, &warehouse, &location, &product, &lot, &subLot}; }
    // One comparison per part (a tuple's < makes two of each equal part):
    // batches look thousands of positions up in trees.
    friend bool operator<(const StockKey &a, const StockKey &b)
    {
        const QString StockKey::*parts[] = {&StockKey::branch, &StockKey::warehouse, &StockKey::location,
                                            &StockKey::product, &StockKey::lot, &StockKey::subLot};
        for (const auto part : parts) {
            if (const int order = (a.*part).compare(b.*part))
                return order < 0;
        }
        return false;
    }
};

// An invoice of the request as the batch read it (after its lock).
struct SetInvoice
{
    int ordinal = 0;              // its place in the request, from 0
    QString number, series, receiving;
    qint64 total = 0;             // hundredths
    bool received = false;
    bool seriesKnown = false;     // an entry series of the receiving branch
};

// An item of a batch's invoice: what its receipt moves.
struct SetItem
{
    int ordinal = 0;
    QString product;
    qint64 quantity = 0;          // thousandths
    QString warehouse, location, lot, subLot;
};

// The statements of GeraEntrada that work on many invoices at once. The
// request's invoices go once into a temporary table of the connection
// (their place in the request beside their key); a batch is a range of
// places, read and written with one statement per table instead of one per
// invoice. The statements are the same on both databases, bar the row locks
// PostgreSQL needs (SQLite's writer holds the whole database). Every
// function returns false with *error on a database error.
class ReceiptSet
{
public:
    explicit ReceiptSet(DbConnection &connection);
    ReceiptSet(const ReceiptSet &) = delete;
    ReceiptSet &operator=(const ReceiptSet &) = delete;

    // The request's invoices, replacing those of an earlier request. Run
    // outside a transaction: the rows are the connection's own.
    bool load(const QList<std::pair<QString, QString>> &keys, QSqlError *error);
    // Receiving branch of every invoice of the request found, by place, and
    // the places of those already received.
    bool readReceiving(QHash<int, QString> *receiving, QSet<int> *received, QSqlError *error);
    // Item sequences on the server of every invoice of the request, by place.
    bool readSequences(QHash<int, QSet<QString>> *sequences, QSqlError *error);

    // The invoices at places [first, last), locked in key order on
    // PostgreSQL; an invoice gone from the table is not among them.
    bool lockInvoices(int first, int last, QList<SetInvoice> *invoices, QSqlError *error);
    // Items of version-controlled profiles with no version in force on
    // `day`, per place: (sequence, profile), ordered by sequence then profile.
    bool readProfileGaps(int first, int last, QDate day, QHash<int, QList<std::pair<QString, QString>>> *gaps,
                         QSqlError *error);
    // Items of the invoices at [first, last) not yet received, in place then
    // sequence order.
    bool readItems(int first, int last, QList<SetItem> *items, QSqlError *error);
    // Adds the `changes` to their positions (created when missing), in key
    // order, and gives the quantities they then hold: (*after)[i] for the
    // i-th position of `changes`. False also when a position is not given
    // back.
    bool moveStock(const std::map<StockKey, qint64> &changes, std::vector<qint64> *after, QSqlError *error);

    // Receives the invoices at `places` (of one batch): their entries with
    // items and moves, the invoices marked received (the stock is moved
    // apart). False also when one of them was received meanwhile.
    bool write(const QList<int> &places, const QString &processingBranch, const QString &operatorName,
               const QDateTime &now, QSqlError *error);

private:
    bool run(const QString &sql, const QVariantList &values, QSqlError *error);
    bool moveStockByCopy(const std::map<StockKey, qint64> &changes, std::vector<qint64> *after, QSqlError *error);
    // `replan`: prepared again, so PostgreSQL plans it for the tables as
    // they now are (the entries grow with every batch).
    bool prepared(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error,
                  bool replan = false);
    QString lock(const QString &table) const;

    DbConnection &c;
    QSqlQuery m_lockInvoices{c.db()}, m_profileGaps{c.db()}, m_items{c.db()};
    QSqlQuery m_entries{c.db()}, m_entryItems{c.db()}, m_moves{c.db()}, m_mark{c.db()};
    BatchInsert m_request{c, QStringLiteral("QTR_NOTAPEDIDA"),
                          {QStringLiteral("NRORDEM"), QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}};
    BatchInsert m_accepted{c, QStringLiteral("QTR_NOTAACEITA"),
                           {QStringLiteral("NRORDEM"), QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}};
    BatchInsert m_stockChanges{c, QStringLiteral("ESTOQUE"),
                               {QStringLiteral("CDFILIAL"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
                                QStringLiteral("CDPRODUTO"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"),
                                QStringLiteral("QTESTOQUE")},
                               QStringLiteral("ON CONFLICT (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                                              " NRSUBLOTE) DO UPDATE SET QTESTOQUE = ESTOQUE.QTESTOQUE + EXCLUDED.QTESTOQUE"
                                              " RETURNING CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ,"
                                              " NRSUBLOTE, QTESTOQUE")};
    QList<std::pair<QString, QString>> m_keys;
    pg_conn *m_pg = nullptr;
};

} // namespace server
