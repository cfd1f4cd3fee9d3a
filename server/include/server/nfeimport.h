#pragma once

#include "server/database.h"
#include "server/nfereader.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>

namespace server {

// Where imported NF-e go (settings nfe/..., docs/server.md "Importing NF-e").
struct NfeImportOptions
{
    QHash<QString, QString> operationTypeOfCfop;  // the transfer CFOPs and the operation type each gives
    QString warehouse;                            // CDALMOXARIFE of the items at the receiving branch
    QString location;                             // CDLOCALESTOQ
    QString company;                              // CDEMPRESA

    // From the setting's text "5152=51,6152=51,...": false with *error when
    // a pair is not a 4-digit CFOP and an operation type code.
    static bool parseCfops(const QString &text, QHash<QString, QString> *map, QString *error);
};

// The sub-lot imported items and their transit positions get.
inline const QString NfeSubLot = QStringLiteral("0001");

// Makes transfer invoices of NF-e documents, each whole or not at all: the
// invoice, its items, and its goods added to the sending branch's transit
// position (warehouse TRANSF, location the receiving branch), as the issuing
// side's exit leaves them. Documents are written in groups, each in a
// savepoint of its own inside one transaction, so that many documents share
// a commit; what import() took is in the database once commit() returns
// true (a group not committed is rolled back when the importer goes).
class BatchInsert;

class NfeImporter
{
public:
    NfeImporter(DbConnection &connection, NfeImportOptions options);
    ~NfeImporter();
    NfeImporter(const NfeImporter &) = delete;
    NfeImporter &operator=(const NfeImporter &) = delete;

    // Reads the branches' CNPJ, the products and the operation types once.
    bool load(QString *error);

    enum class Outcome { Imported, Refused, Failed };
    struct Result
    {
        Outcome outcome = Outcome::Failed;
        QString reason;            // Refused: why; Failed: the database's error
        QString branch, entry;     // Imported: the invoice's key
        QString receiving;
    };
    // `cancelledBy`: the keys whose cancellation events were found, each
    // with the file it was found in.
    Result import(const NfeDocument &document, const QHash<QString, QString> &cancelledBy);
    // Documents imported since the last commit.
    int uncommitted() const { return m_uncommitted; }
    bool commit(QString *error);

private:
    QString refusal(const NfeDocument &d, QString *sending, QString *receiving, QString *type,
                    QStringList *products) const;
    bool nextEntry(const QString &branch, QString *entry, QString *error);

    DbConnection &m_c;
    NfeImportOptions m_options;
    QHash<QString, QString> m_branchOfCnpj;
    QSet<QString> m_products;
    QSet<QString> m_types;
    QHash<QString, qint64> m_lastEntry;   // per sending branch, the highest numeric entry seen
    // The statements of every document, prepared once.
    std::unique_ptr<BatchInsert> m_invoices, m_items, m_stock;
    std::unique_ptr<Transaction> m_group;
    int m_uncommitted = 0;
};

} // namespace server
