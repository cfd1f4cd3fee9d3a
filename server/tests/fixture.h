#pragma once

// Small hand-made data sets for the server tests: rows written straight
// into the tables, values bound. Amounts are given as decimals (doubles) and
// stored as the server stores them, in units of their scale; stockOf()
// gives them back as doubles.

#include "server/database.h"

#include <QDate>
#include <QString>
#include <QVariantList>

class Fixture
{
public:
    explicit Fixture(server::DbConnection &connection) : m_c(connection) {}

    // Every helper returns false (and warns with the database's reason) when
    // the row could not be written.
    bool exec(const QString &sql, const QVariantList &values = {});
    bool branch(const QString &code, const QString &name = QStringLiteral("Filial"));
    bool operationType(const QString &code, const QString &direction = QStringLiteral("S"),
                       const QString &scope = QStringLiteral("L"), const QString &name = QStringLiteral("Transferência"));
    bool product(const QString &code, const QString &tree = QStringLiteral("01010010001"),
                 const QString &name = QStringLiteral("Produto"));
    bool series(const QString &branch, const QString &series);
    bool invoice(const QString &branch, const QString &entry, const QString &receiving, QDate exit, QDate issue,
                 const QString &operation = QStringLiteral("51"), const QString &series = QStringLiteral("1"),
                 double total = 100.0, const QString &received = QStringLiteral("N"));
    // An item whose goods go to (AL01, L01, lot, 0001) and a transit position
    // holding `transit` (default: the item's quantity) of them.
    bool item(const QString &branch, const QString &entry, const QString &sequence, const QString &product,
              double quantity, const QString &lot = QStringLiteral("LT1"), double transit = -1);
    // What a transfer from `from` to `to` needs before its invoices: both
    // branches, operation type 51, series "1" at the receiving branch and the
    // product.
    bool transferRoute(const QString &from, const QString &to, const QString &product);
    // An invoice of `items` items of one product, sequences 0001 on, each of
    // `quantity` in a lot of its own ("<entry>-<n>"), as the tests of many
    // clients at once make them.
    bool invoiceWithItems(const QString &branch, const QString &entry, const QString &receiving, QDate exit, int items,
                          const QString &product, double quantity);
    bool stock(const QString &branch, const QString &warehouse, const QString &location, const QString &product,
               const QString &lot, double quantity, const QString &subLot = QStringLiteral("0001"));
    bool profile(const QString &product, const QString &profile, int version, const QString &controlled, QDate from,
                 QDate to);

    // Reading back.
    // The first column of the first row of `sql`; -1 (and a warning) when it fails.
    qint64 scalar(const QString &sql);
    qint64 count(const QString &table, const QString &where = QString(), const QVariantList &values = {});
    double stockOf(const QString &branch, const QString &warehouse, const QString &location, const QString &product,
                   const QString &lot, const QString &subLot = QStringLiteral("0001"));
    QString receivingOf(const QString &branch, const QString &entry);

private:
    server::DbConnection &m_c;
};
