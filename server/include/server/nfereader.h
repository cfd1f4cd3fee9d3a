#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

namespace server {

// One item (`det`) of an NF-e, amounts exact: quantities in thousandths,
// values in hundredths.
struct NfeItem
{
    int number = 0;          // nItem
    QString code;            // cProd
    QString gtin;            // cEAN, empty for "SEM GTIN"
    QString cfop;
    qint64 quantity = 0;     // qCom
    qint64 unitValue = 0;    // vUnCom
    qint64 total = 0;        // vProd
    qint64 discount = 0;     // vDesc
    bool counted = true;     // indTot: the item's value is part of the total
    QString lot;             // rastro/nLote (med/nLote in layout 3.10)
    QDate expiry;            // rastro/dVal (med/dVal)
    int lots = 0;            // rastro (or med) groups of the item
};

struct NfeTotals
{
    qint64 products = 0, discount = 0, invoice = 0;   // vProd, vDesc, vNF
    // What vNF adds to the products less the discount.
    qint64 additions = 0;    // vST + vFCPST + vFrete + vSeg + vOutro + vII + vIPI + vIPIDevol
};

// An NF-e as read, before any check against the database.
struct NfeDocument
{
    QString version;         // infNFe/@versao
    QString key;             // infNFe/@Id without "NFe"
    QString model, series, number;
    QDate issue, exit;       // dates of dhEmi and dhSaiEnt (exit: dhEmi's without one)
    QString emitterCnpj, recipientCnpj;
    QList<NfeItem> items;
    NfeTotals totals;
    bool authorised = false; // nfeProc with protNFe cStat 100 or 150
    bool inEnvelope = false; // nfeProc
    QString protocolKey, protocolStatus, protocolReason;
};

// What an XML file holds.
struct NfeFile
{
    enum class Kind { Document, Cancellation, OtherEvent };
    Kind kind = Kind::Document;
    NfeDocument document;    // Document
    QString eventKey;        // Cancellation: the key it cancels
};

// Reads an NF-e file with a streaming reader: an `nfeProc` envelope or a
// bare `NFe` of layout 3.10 or 4.00, or an event (`procEventoNFe` or
// `evento`), a cancellation being event 110111 or 110112. False with
// *reason when it is not well-formed XML, not one of those, or holds an
// amount, date or code that is not what the layout allows. Nothing beyond
// the layout is judged here (branches, products, CFOPs, totals).
bool readNfeFile(const QByteArray &bytes, NfeFile *file, QString *reason);

// Text of an exact decimal as units of 10^-scale: "2.3500000000" at scale 2
// is 235; false when it has digits beyond the scale that are not zeros, is
// not a plain non-negative decimal, or has more than 15 digits.
bool exactUnits(QStringView text, int scale, qint64 *units);

} // namespace server
