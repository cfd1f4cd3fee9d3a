#pragma once

#include "server/batchinsert.h"
#include "server/database.h"
#include "server/receiptdecision.h"
#include "storage/sqlite/utf8texts.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <map>
#include <vector>

namespace server {

// The storage of GeraEntrada: what a receipt batch reads and writes, with
// nothing of the rules (server/receiptdecision.h decides). The request's
// invoices go once into a temporary table of the connection (their place in
// the request beside their key); a batch is a range of places, read with
// one statement per table and written likewise. Each database takes its
// fastest path: on PostgreSQL the row locks, the rows by COPY and the
// returned rows through libpq; on SQLite (whose writer holds the whole
// database) multi-row inserts bound through SQLite's own API. Every
// function returns false with *error on a database error. The two
// databases' own sides are in receiptsetpg.cpp and receiptsetsqlite.cpp.
class ReceiptSet
{
public:
    explicit ReceiptSet(DbConnection &connection);
    ~ReceiptSet();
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
    // PostgreSQL, in place order, with the profile gaps on `day` and the
    // items of those not received. False also when one is gone from the
    // table.
    bool readBatch(int first, int last, QDate day, QList<ReceiptInvoice> *invoices, QSqlError *error);
    // What the positions of `changes` hold before the batch: (*held)[i] for
    // the i-th position, none for a missing one. On PostgreSQL the changes
    // are made (after a savepoint; positions created when missing, in key
    // order), which locks the positions, also one another receipt creates at
    // the same time, and what they held follows from what they hold after.
    // SQLite's writer holds the whole database: there they are read.
    bool holdStock(const StockChanges &changes, std::vector<qint64> *held, QSqlError *error);
    // Leaves the stock as the generated invoices of `decision` move it. On
    // PostgreSQL, when it refused some for stock, the changes are taken back
    // to the savepoint and the generated ones' made again, false when a
    // position then holds other than `held` plus the change (a concurrent
    // change in between); on SQLite the generated ones' are made.
    bool applyStock(const StockChanges &changes, const std::vector<qint64> &held, const BatchDecision &decision,
                    QSqlError *error);
    // Receives the generated invoices of `decision` (the batch from place
    // `first`): their entries with items and moves, the invoices marked
    // received (the stock is moved apart); *entryNumbers the entry of each
    // invoice generated, by its place in the batch. False also when one of
    // them was received meanwhile.
    bool write(int first, const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
               const QString &processingBranch, const QString &operatorName, const QDateTime &now,
               std::vector<qint64> *entryNumbers, QSqlError *error);
    // Whether `error` is a conflict with another transaction, worth a retry.
    bool isRetryable(const QSqlError &error) const;

private:
    bool run(const QString &sql, const QVariantList &values, QSqlError *error);
    bool lockInvoices(int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error);
    bool readProfileGaps(int first, int last, QDate day, QList<ReceiptInvoice> *invoices, QSqlError *error);
    bool readItems(int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error);
    // PostgreSQL's side of readItems: `sql` with the range as $1 and $2.
    bool readItemsPostgres(const QString &sql, int first, int last, QList<ReceiptInvoice> *invoices, QSqlError *error);
    // The quantities the positions hold after adding the changes.
    bool readStockSqlite(const StockChanges &changes, std::vector<qint64> *held, QSqlError *error);
    bool addStockSqlite(const StockChanges &changes, const BatchDecision &decision, QSqlError *error);
    // SQLite: no automatic checkpoint at each batch's commit while the
    // request is worked; one when it is done.
    bool holdCheckpointsSqlite(QSqlError *error);
    void checkpointSqlite();
    // SQLite: a page cache for a request's batches; the connection's own
    // setting when it is done.
    bool holdPageCacheSqlite(QSqlError *error);
    void releasePageCacheSqlite();
    bool addStock(const StockChanges &changes, std::vector<qint64> *after, QSqlError *error);
    bool addStockByCopy(const StockChanges &changes, std::vector<qint64> *after, QSqlError *error);
    // Entry number and time of receipt of each generated invoice, by place
    // in the batch.
    bool writeEntries(const QString &processingBranch, const QString &operatorName, const QDateTime &now,
                      const QList<ReceiptInvoice> &invoices, std::vector<std::pair<qint64, QString>> *entries,
                      QSqlError *error);
    // Each database's side of writeItemsAndMoves (receiptsetpg.cpp,
    // receiptsetsqlite.cpp).
    bool writeRowsPostgres(const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                           const std::vector<std::pair<qint64, QString>> &entries, QSqlError *error);
    bool writeRowsSqlite(const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                         const std::vector<std::pair<qint64, QString>> &entries, const QDateTime &now, QSqlError *error);
    static QSqlError positionNotReturned();
    // The rows a receipt writes from memory, in the order of their values.
    static inline const QStringList entryItemColumns{
        QStringLiteral("NRENTRADA"),  QStringLiteral("NRSEQITPROD"),  QStringLiteral("CDPRODUTO"),
        QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"),   QStringLiteral("VRTOTAITEM"),
        QStringLiteral("VRDESCITEM"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
        QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE")};
    static inline const QStringList moveColumns{
        QStringLiteral("NRENTRADA"),    QStringLiteral("NRSEQITPROD"), QStringLiteral("CDFILIAL"),
        QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"), QStringLiteral("CDPRODUTO"),
        QStringLiteral("NRLOTEESTQ"),   QStringLiteral("NRSUBLOTE"),   QStringLiteral("QTMOVESTQ"),
        QStringLiteral("DTHRMOVESTQ")};
    bool writeItemsAndMoves(const QList<ReceiptInvoice> &invoices, const BatchDecision &decision,
                            const std::vector<std::pair<qint64, QString>> &entries, const QDateTime &now,
                            QSqlError *error);
    // `replan`: prepared again, so PostgreSQL plans it for the tables as
    // they now are (the entries grow with every batch).
    bool prepared(QSqlQuery &query, const QString &sql, const QVariantList &values, QSqlError *error,
                  bool replan = false);
    QString lock(const QString &table) const;

    DbConnection &c;
    QSqlQuery m_lockInvoices{c.db()}, m_profileGaps{c.db()}, m_items{c.db()};
    QSqlQuery m_entries{c.db()}, m_mark{c.db()};
    BatchInsert m_request{c, QStringLiteral("QTR_NOTAPEDIDA"),
                          {QStringLiteral("NRORDEM"), QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}};
    BatchInsert m_accepted{c, QStringLiteral("QTR_NOTAACEITA"),
                           {QStringLiteral("NRORDEM"), QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF")}};
    QList<std::pair<QString, QString>> m_keys;
    pg_conn *m_pg = nullptr;
    sqlite3 *m_sqlite = nullptr;
    sqlite3_stmt *m_readStock = nullptr, *m_changeStock = nullptr, *m_addStock = nullptr, *m_addItem = nullptr,
                 *m_addMove = nullptr;
    std::vector<qint64> m_stockRows;    // SQLite: the row of each position read, -1 for none
    std::vector<size_t> m_stockOrder;   // SQLite: the positions read, in key order
    Utf8Texts m_stockKeys;              // SQLite: the six key parts of each position read
    int m_autoCheckpoint = -1;          // SQLite: the automatic checkpoint's pages before the request, -1 when not held
    std::optional<int> m_pageCache;     // SQLite: the page cache setting before the request, while held
};

} // namespace server
