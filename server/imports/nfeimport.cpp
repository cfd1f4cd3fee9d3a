/*
 * Turns parsed invoices into transfers between branches: an invoice row, its item rows and the
 * goods added to a stock position in transit. load() comes first, because refusal() judges
 * documents against the branches, products and types it keeps in memory. import() opens a shared
 * transaction when none is open and gives each document that passes a savepoint within it, so one
 * failure costs no other document its rows. The group becomes permanent when commit() succeeds.
 * Entry numbers come from a counter per branch, which is dropped after a failure.
 */
#include "server/nfeimport.h"
#include "server/batchinsert.h"
#include "server/decimal.h"
#include "server/receiptgenerator.h"
#include "storage/bulkload.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>

namespace server {

// Reads a list such as "5152=51, 6152=51"; spaces around a pair are dropped, and a CFOP given
// twice keeps its last type. *map is replaced only when every pair fits, so a bad text leaves the
// earlier mapping as it was. An empty text gives an empty map, with which refusal() turns down
// every item.
bool NfeImportOptions::parseCfops(const QString &text, QHash<QString, QString> *map, QString *error)
{
    static const QRegularExpression pair(QStringLiteral("^([0-9]{4})=([0-9A-Za-z]{1,2})$"));
    QHash<QString, QString> result;
    for (const QString &part : text.split(u',', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = pair.match(part.trimmed());
        if (!m.hasMatch()) {
            *error = QStringLiteral("nfe/cfopOperationTypes: \"%1\" is not CFOP=TYPE (e.g. 5152=51)").arg(part.trimmed());
            return false;
        }
        result.insert(m.captured(1), m.captured(2));
    }
    *map = result;
    return true;
}

NfeImporter::NfeImporter(DbConnection &connection, NfeImportOptions options)
    : m_c(connection), m_options(std::move(options))
{
    // The column order here is the order in which import() lists its values, so the two must
    // change together.
    m_invoices = std::make_unique<BatchInsert>(
        m_c, QStringLiteral("NOTATRANSF"),
        QStringList{QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("DTENTRSAID"),
                    QStringLiteral("NRNOTAFISC"), QStringLiteral("CDSERIE"), QStringLiteral("VRNOTAFISC"),
                    QStringLiteral("CDFILIRECE"), QStringLiteral("CDFILIEMIT"), QStringLiteral("DTEMISSAO"),
                    QStringLiteral("CDTIPOOPER"), QStringLiteral("CDEMPRESA"), QStringLiteral("IDRECEBIDA"),
                    QStringLiteral("CDCHAVENFE")});
    m_items = std::make_unique<BatchInsert>(
        m_c, QStringLiteral("ITEMNOTATRANSF"),
        QStringList{QStringLiteral("CDFILIAL"), QStringLiteral("NRLANCTONF"), QStringLiteral("NRSEQITPROD"),
                    QStringLiteral("CDPRODUTO"), QStringLiteral("QTITEMPROD"), QStringLiteral("VRUNITITEM"),
                    QStringLiteral("VRTOTAITEM"), QStringLiteral("VRDESCITEM"), QStringLiteral("CDALMOXARIFE"),
                    QStringLiteral("CDLOCALESTOQ"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"),
                    QStringLiteral("DTVALIDLOTE")});
    // The transit position gains what the items carry, made when missing.
    m_stock = std::make_unique<BatchInsert>(
        m_c, QStringLiteral("ESTOQUE"),
        QStringList{QStringLiteral("CDFILIAL"), QStringLiteral("CDALMOXARIFE"), QStringLiteral("CDLOCALESTOQ"),
                    QStringLiteral("CDPRODUTO"), QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"),
                    QStringLiteral("QTESTOQUE")},
        QStringLiteral(" ON CONFLICT (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE)"
                       " DO UPDATE SET QTESTOQUE = ESTOQUE.QTESTOQUE + excluded.QTESTOQUE"));
}

NfeImporter::~NfeImporter() = default;

// Keeps the lookups in memory so that refusal() runs no query per item. A branch, product or type
// added to the database afterwards stays unknown to this importer until it loads again.
bool NfeImporter::load(QString *error)
{
    if (!prepareBulkLoad(m_c, error))
        return false;
    QSqlQuery q(m_c.db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT CDFILIAL, NRCNPJ FROM FILIAL WHERE NRCNPJ IS NOT NULL"))) {
        *error = describe(q.lastError());
        return false;
    }
    while (q.next())
        m_branchOfCnpj.insert(q.value(1).toString(), q.value(0).toString());
    if (!q.exec(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO"))) {
        *error = describe(q.lastError());
        return false;
    }
    while (q.next())
        m_products.insert(q.value(0).toString());
    if (!q.exec(QStringLiteral("SELECT CDTIPOOPER FROM TIPOOPERAC"))) {
        *error = describe(q.lastError());
        return false;
    }
    while (q.next())
        m_types.insert(q.value(0).toString().trimmed());
    return true;
}

// Returns why a document cannot be imported, or an empty text when it can. The checks stop at the
// first problem, so the outputs are complete only on an empty return. type and products must come
// in empty: an empty type marks the first item, and products grows by one per item, in the order
// of d.items, because import() pairs them by index. Money is in cents, quantities in thousandths.
QString NfeImporter::refusal(const NfeDocument &d, QString *sending, QString *receiving, QString *type,
                             QStringList *products) const
{
    *sending = m_branchOfCnpj.value(d.emitterCnpj);
    if (sending->isEmpty())
        return QStringLiteral("the issuer's CNPJ %1 is no branch's (import the branches with their NRCNPJ)")
            .arg(d.emitterCnpj.isEmpty() ? QStringLiteral("(none)") : d.emitterCnpj.left(20));
    if (d.recipientCnpj.isEmpty())
        return QStringLiteral("the recipient has no CNPJ: not a transfer between branches");
    *receiving = m_branchOfCnpj.value(d.recipientCnpj);
    if (receiving->isEmpty())
        return QStringLiteral("the recipient's CNPJ %1 is no branch's (import the branches with their NRCNPJ)")
            .arg(d.recipientCnpj.left(20));
    if (*sending == *receiving)
        return QStringLiteral("the issuer and the recipient are the same branch %1").arg(*sending);

    qint64 itemsTotal = 0, discounts = 0;
    for (const NfeItem &item : d.items) {
        const QString itemType = m_options.operationTypeOfCfop.value(item.cfop);
        if (itemType.isEmpty())
            return QStringLiteral("item %1: CFOP %2 is not a transfer (nfe/cfopOperationTypes)").arg(item.number).arg(item.cfop.left(10));
        // The invoice row holds one operation type, so the first item sets it and the others must
        // agree.
        if (type->isEmpty())
            *type = itemType;
        else if (*type != itemType)
            return QStringLiteral("item %1: CFOP %2 gives operation type %3, the items before it %4")
                .arg(item.number).arg(item.cfop, itemType, *type);
        QString product;
        if (m_products.contains(item.code))
            product = item.code;
        else if (!item.gtin.isEmpty() && m_products.contains(item.gtin))
            product = item.gtin;
        else
            return item.gtin.isEmpty()
                       ? QStringLiteral("item %1: product %2 is unknown").arg(item.number).arg(item.code.left(60))
                       : QStringLiteral("item %1: product %2 (GTIN %3) is unknown").arg(item.number).arg(item.code.left(60), item.gtin.left(14));
        products->append(product);
        // An item row has room for one lot, and the reader keeps one lot per item while counting
        // them all.
        if (item.lots > 1)
            return QStringLiteral("item %1 has %2 lots; an item of one lot each is what is imported").arg(item.number).arg(item.lots);
        if (item.lot.size() > 20)
            return QStringLiteral("item %1: lot \"%2\" is longer than 20 characters").arg(item.number).arg(item.lot.left(60));
        if (item.quantity <= 0)
            return QStringLiteral("item %1: quantity 0").arg(item.number);
        // vProd is qCom x vUnCom, which the layout lets differ by a cent of rounding.
        const qint64 product100 = roundedQuotient(item.quantity * item.unitValue, 1000);
        // Thousandths times cents, divided by 1000, is cents again: 1.250 at 3.33 is 1250 x 333 /
        // 1000 = 416.25, so 416, and a vProd of 4.15 to 4.17 passes.
        if (std::abs(product100 - item.total) > 1)
            return QStringLiteral("item %1: vProd %2 is not qCom x vUnCom (%3)")
                .arg(item.number).arg(doubleFromUnits(item.total, MoneyScale), 0, 'f', 2)
                .arg(doubleFromUnits(product100, MoneyScale), 0, 'f', 2);
        // An item marked with indTot 0 stays out of this sum, though its own row is still
        // imported.
        if (item.counted)
            itemsTotal += item.total;
        discounts += item.discount;
    }
    // Naming the first item's CFOP needs a non-empty item list, which readNfeFile() ensures by
    // rejecting a document without det.
    if (!m_types.contains(*type))
        return QStringLiteral("operation type %1 (of CFOP %2) does not exist (import the operation types)")
            .arg(*type, d.items.first().cfop);
    if (itemsTotal != d.totals.products)
        return QStringLiteral("the items add up to %1, the total's vProd is %2")
            
            .arg(doubleFromUnits(itemsTotal, MoneyScale), 0, 'f', 2).arg(doubleFromUnits(d.totals.products, MoneyScale), 0, 'f', 2);
    if (discounts != d.totals.discount)
        return QStringLiteral("the items' discounts add up to %1, the total's vDesc is %2")
            .arg(doubleFromUnits(discounts, MoneyScale), 0, 'f', 2).arg(doubleFromUnits(d.totals.discount, MoneyScale), 0, 'f', 2);
    // Checked to the cent, without the tolerance the items have: products 100.00, discount 5.00
    // and additions 12.00 must give a vNF of 107.00.
    const qint64 invoice = d.totals.products - d.totals.discount + d.totals.additions;
    if (invoice != d.totals.invoice)
        return QStringLiteral("vNF %1 is not vProd - vDesc + taxes, freight, insurance and other costs (%2)")
            .arg(doubleFromUnits(d.totals.invoice, MoneyScale), 0, 'f', 2).arg(doubleFromUnits(invoice, MoneyScale), 0, 'f', 2);
    return {};
}

// Gives the branch's next entry number. The first call for a branch scans its stored numbers;
// later ones only count up in m_lastEntry. A number is used up once handed out, so import() drops
// the branch from the map when its rows fail, which forces a new scan.
bool NfeImporter::nextEntry(const QString &branch, QString *entry, QString *error)
{
    auto last = m_lastEntry.find(branch);
    if (last == m_lastEntry.end()) {
        // Entry numbers are texts; the imported ones continue after the
        // highest that is a number.
        QSqlQuery q(m_c.db());
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT NRLANCTONF FROM NOTATRANSF WHERE CDFILIAL = ?"));
        q.addBindValue(branch);
        if (!q.exec()) {
            *error = describe(q.lastError());
            return false;
        }
        qint64 highest = 0;
        while (q.next()) {
            bool ok = false;
            const qint64 n = q.value(0).toString().toLongLong(&ok);
            // With "12", "A7" and "40" stored, the highest is 40 and the next entry 41. A branch
            // without numbers starts at 1.
            if (ok && n > highest && n < 9'999'999'999)
                highest = n;
        }
        last = m_lastEntry.insert(branch, highest);
    }
    if (*last >= 9'999'999'999) {
        *error = QStringLiteral("branch %1 has no entry number left").arg(branch);
        return false;
    }
    *entry = QString::number(++*last);
    return true;
}

// Refused means the document itself is turned down, Failed that the database or the numbering got
// in the way. The checks that need only memory come first, so a document they turn down opens no
// transaction.
NfeImporter::Result NfeImporter::import(const NfeDocument &d, const QHash<QString, QString> &cancelledBy)
{
    Result result;
    if (const auto event = cancelledBy.constFind(d.key); event != cancelledBy.constEnd()) {
        result.outcome = Outcome::Refused;
        result.reason = QStringLiteral("cancelled: the cancellation event %1 lies beside it").arg(*event);
        return result;
    }
    QString type;
    QStringList products;
    result.reason = refusal(d, &result.branch, &result.receiving, &type, &products);
    if (!result.reason.isEmpty()) {
        result.outcome = Outcome::Refused;
        return result;
    }

    auto failed = [&](const QSqlError &e) {
        result.outcome = Outcome::Failed;
        result.reason = describe(e);
        m_lastEntry.remove(result.branch);   // read it again: the number may not have been taken
        return result;
    };
    QSqlError sqlError;
    // The transaction stays open across documents until commit(). If begin() fails, the group is
    // dropped so that the next document tries again.
    if (!m_group) {
        m_group = std::make_unique<Transaction>(m_c);
        if (!m_group->begin(&sqlError)) {
            m_group.reset();
            return failed(sqlError);
        }
    }
    // Each document in a savepoint: a failure takes back its own rows only.
    QSqlQuery savepoint(m_c.db());
    if (!savepoint.exec(QStringLiteral("SAVEPOINT nfe_document")))
        return failed(savepoint.lastError());
    // Closes the savepoint on every later way out of import(). Rolling back to a savepoint leaves
    // it in place, so the release follows in both cases; without it savepoints would pile up
    // through the group.
    struct Release
    {
        QSqlQuery &q;
        bool keep = false;
        ~Release()
        {
            if (!keep)
                q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT nfe_document"));
            q.exec(QStringLiteral("RELEASE SAVEPOINT nfe_document"));
        }
    } release{savepoint};
    {
        // The query runs on the group's own connection, so it also finds a key that an earlier
        // document of the same uncommitted group brought in. A repeated key is caught before it
        // uses up an entry number.
        QSqlQuery seen(m_c.db());
        seen.prepare(QStringLiteral("SELECT CDFILIAL, NRLANCTONF FROM NOTATRANSF WHERE CDCHAVENFE = ?"));
        seen.addBindValue(d.key);
        if (!seen.exec())
            return failed(seen.lastError());
        if (seen.next()) {
            result.outcome = Outcome::Refused;
            result.reason = QStringLiteral("key %1 already imported (invoice %2 of branch %3)")
                                .arg(d.key, seen.value(1).toString(), seen.value(0).toString());
            return result;
        }
    }
    QString error;
    if (!nextEntry(result.branch, &result.entry, &error)) {
        result.outcome = Outcome::Failed;
        result.reason = error;
        return result;
    }
    // Rows still waiting in the batches have to go too, or the next document's flush would write
    // them although their invoice was rolled back.
    auto batchFailed = [&](const QString &why) {
        m_invoices->discard();
        m_items->discard();
        m_stock->discard();
        result.outcome = Outcome::Failed;
        result.reason = why;
        m_lastEntry.remove(result.branch);
        return result;
    };
    // The invoice is flushed before its items, which refer to it by branch and entry number. Its
    // number is padded to nine digits, so 1234 is stored as 000001234.
    if (!m_invoices->add({result.branch, result.entry, d.exit,
                          QStringLiteral("%1").arg(d.number.toLongLong(), 9, 10, QLatin1Char('0')), d.series,
                          d.totals.invoice, result.receiving, result.branch, d.issue, type, m_options.company,
                          QStringLiteral("N"), d.key},
                         &error)
        || !m_invoices->flush(&error))
        return batchFailed(error);
    // One row per position: a statement may not change a row twice.
    QMap<std::pair<QString, QString>, qint64> transit;   // (product, lot) -> thousandths
    const QVariant noDate(QMetaType::fromType<QDate>());
    for (int i = 0; i < d.items.size(); ++i) {
        const NfeItem &it = d.items[i];
        // An item without a lot has the empty one (a null text would be NULL).
        const QString lot = it.lot.isEmpty() ? QStringLiteral("") : it.lot;
        if (!m_items->add({result.branch, result.entry, QStringLiteral("%1").arg(it.number, 4, 10, QLatin1Char('0')),
                           products[i], it.quantity, it.unitValue, it.total, it.discount, m_options.warehouse,
                           m_options.location, lot, NfeSubLot, it.expiry.isValid() ? QVariant(it.expiry) : noDate},
                          &error))
            return batchFailed(error);
        // Two items of one product and lot, of 2000 and 500 thousandths, become a single row of
        // 2500.
        transit[{products[i], lot}] += it.quantity;
    }
    if (!m_items->flush(&error))
        return batchFailed(error);
    // The goods stay under the sending branch, in the transit warehouse, with the receiving branch
    // as the location.
    for (auto p = transit.cbegin(); p != transit.cend(); ++p) {
        if (!m_stock->add({result.branch, TransitWarehouse, result.receiving, p.key().first, p.key().second, NfeSubLot,
                           p.value()},
                          &error))
            return batchFailed(error);
    }
    if (!m_stock->flush(&error))
        return batchFailed(error);
    // Set only now, when all three batches are in: a return before this line takes the document
    // back.
    release.keep = true;
    ++m_uncommitted;
    result.outcome = Outcome::Imported;
    return result;
}

// Moving the group out leaves m_group empty whatever the result, so the next import() begins a new
// one. Without a group there is nothing to do and it succeeds. After a failed commit the counters
// are cleared, as they count entries that may not have been stored.
bool NfeImporter::commit(QString *error)
{
    const std::unique_ptr<Transaction> group = std::move(m_group);
    m_uncommitted = 0;
    if (!group)
        return true;
    QSqlError sqlError;
    if (!group->commit(&sqlError)) {
        *error = describe(sqlError);
        m_lastEntry.clear();
        return false;
    }
    return true;
}

} // namespace server
