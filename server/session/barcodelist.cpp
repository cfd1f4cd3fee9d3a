/*
 * Answers a client's request for the bar codes of a list of products. The call first turns either
 * form of argument, a packet or a plain list, into one list of cells, and checks their number and
 * content before it touches the database. Only then does it confirm that the operator is active
 * and pass the products to the reader. The reader queries in chunks and sorts the joined result,
 * and the call packs that into a two-column packet.
 */
#include "server/barcodelist.h"

#include "server/log.h"

#include "session/wiretext.h"

#include "protocol/errors.h"
#include "records/field.h"
#include "records/packet.h"

#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace server {

namespace {

using protocol::Reply;
namespace codes = protocol::codes;

// Longer than any product code; a longer text is no code of ours.
constexpr qsizetype MaxProductLength = 100;
// Markers per statement: well under either database's limit, and few
// statements for a list of thousands.
constexpr qsizetype ChunkSize = 500;

records::FieldDef textField(const char *name)
{
    records::FieldDef def;
    def.name = QString::fromLatin1(name);
    def.kind = records::FieldKind::Text;
    return def;
}

// Builds the query for one chunk: 3 markers give "IN (?,?,?)". The list starts with one marker
// already in it, so the count must be at least 1; the caller's loop does not run for an empty
// list.
QString chunkSql(qsizetype markers)
{
    QString list = QStringLiteral("?");
    list.reserve(markers * 2);
    for (qsizetype i = 1; i < markers; ++i)
        list += QStringLiteral(",?");
    return QStringLiteral("SELECT CDBARRAS, CDPRODUTO FROM CODBARRAS WHERE CDPRODUTO IN (%1)").arg(list);
}

} // namespace

// Drops repeated products, keeping the first of each, before the list is cut into chunks. A
// product standing in two chunks would otherwise have its bar codes read and listed twice.
bool readBarcodes(DbConnection &connection, const QStringList &products, QList<ProductBarcode> *codes, QString *error)
{
    QStringList unique;
    {
        QSet<QString> seen;
        seen.reserve(products.size());
        for (const QString &p : products) {
            if (!seen.contains(p)) {
                seen.insert(p);
                unique.append(p);
            }
        }
    }
    // The output is emptied at the start and filled chunk by chunk, so after a false return it may
    // hold part of the rows and must not be used.
    codes->clear();
    QSqlQuery q(connection.db());
    q.setForwardOnly(true);
    // The statement is prepared again only when the chunk length changes; -1 matches no length and
    // forces the first one. With 1200 products the chunks are 500, 500 and 200, which takes two
    // prepares for three runs.
    qsizetype prepared = -1;
    for (qsizetype from = 0; from < unique.size(); from += ChunkSize) {
        const qsizetype n = std::min(ChunkSize, unique.size() - from);
        if (n != prepared) {
            if (!q.prepare(chunkSql(n))) {
                *error = QStringLiteral("cannot read bar codes: %1").arg(describe(q.lastError()));
                return false;
            }
            prepared = n;
        }
        // Binding by position overwrites the values of the chunk before, which is what lets one
        // prepared statement serve several chunks.
        for (qsizetype i = 0; i < n; ++i)
            q.bindValue(int(i), unique.at(from + i));
        if (!q.exec()) {
            *error = QStringLiteral("cannot read bar codes: %1").arg(describe(q.lastError()));
            return false;
        }
        while (q.next())
            codes->append({q.value(0).toString(), q.value(1).toString()});
        // The row loop ends the same way after the last row and after an error, so the error has
        // to be asked for, or a cut-off read would pass as complete.
        if (q.lastError().isValid()) {
            *error = QStringLiteral("cannot read bar codes: %1").arg(describe(q.lastError()));
            return false;
        }
    }
    // Sorted here because each chunk comes back on its own and in no stated order. The result runs
    // by product, then by code, whatever the chunk limits or the database's collation.
    std::sort(codes->begin(), codes->end(), [](const ProductBarcode &a, const ProductBarcode &b) {
        return a.product != b.product ? a.product < b.product : a.code < b.code;
    });
    return true;
}

Reply barcodesCall(DbConnection &connection, OperatorStore &operators, const QString &operatorName, const QVariantList &arguments)
{
    const QString shape = QStringLiteral("%1 recebe 1 argumento: os códigos de produto, num pacote de dados com o "
                                         "campo CDPRODUTO ou numa lista de textos.")
                              .arg(BarcodeMethodName);
    if (arguments.size() != 1)
        return Reply::failure(codes::BadArguments, shape);
    const QVariant &argument = arguments.at(0);
    QVariantList cells;
    if (argument.typeId() == QMetaType::QVariantList) {
        cells = argument.toList();
    } else if (argument.typeId() == QMetaType::QByteArray) {
        records::Packet packet;
        QString why;
        if (!records::decodePacket(argument.toByteArray(), &packet, &why))
            return Reply::failure(codes::BadArguments, QStringLiteral("%1: pacote inválido: %2").arg(BarcodeMethodName, why));
        // Looks for a field that has both the right name and the text kind; a CDPRODUTO of another
        // kind counts as missing. If several match, the last one is used.
        qsizetype column = -1;
        for (qsizetype f = 0; f < packet.fields.size(); ++f) {
            if (records::sameFieldName(packet.fields[f].name, QStringLiteral("CDPRODUTO"))
                && packet.fields[f].kind == records::FieldKind::Text)
                column = f;
        }
        if (column < 0)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("%1: o pacote não tem o campo de texto CDPRODUTO.").arg(BarcodeMethodName));
        // A row too short to have the column yields an invalid value here, which the type check
        // further down refuses with its position.
        cells.reserve(packet.rows.size());
        for (const QVariantList &row : std::as_const(packet.rows))
            cells.append(row.value(column));
    } else {
        return Reply::failure(codes::BadArguments, shape);
    }
    // Counts the cells as sent, repeats included, since duplicates are dropped only later in
    // readBarcodes.
    if (cells.size() > MaxBarcodeProducts)
        return Reply::failure(codes::BadRequest, QStringLiteral("%1: no máximo %2 produtos por chamada, não %3.")
                                                     .arg(BarcodeMethodName)
                                                     .arg(MaxBarcodeProducts)
                                                     .arg(cells.size()));
    QStringList products;
    products.reserve(cells.size());
    // One bad cell refuses the whole call. The message counts from 1, so the cell at index 0 is
    // reported as product 1.
    for (qsizetype i = 0; i < cells.size(); ++i) {
        const QVariant &v = cells.at(i);
        if (v.typeId() != QMetaType::QString || v.toString().size() > MaxProductLength || controlCharacterAt(v.toString()) >= 0)
            return Reply::failure(codes::BadArguments,
                                  QStringLiteral("%1: o produto %2 deve ser um código (texto de até %3 caracteres, sem "
                                                 "caracteres de controle).")
                                      .arg(BarcodeMethodName)
                                      .arg(i + 1)
                                      .arg(MaxProductLength));
        products.append(v.toString());
    }
    QString error;
    bool active = false;
    // Two different answers: the return value tells whether the lookup worked, and active what it
    // found. A database failure is therefore not reported as a disabled operator.
    if (!operators.isActive(operatorName, &active, &error)) {
        qCWarning(lcServer).noquote() << BarcodeMethodName << ":" << error;
        return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
    }
    if (!active) {
        qCInfo(lcServer).noquote() << BarcodeMethodName << ": operator" << operatorName << "is not active";
        return Reply::failure(codes::Denied, QStringLiteral("O operador %1 está desativado.").arg(operatorName));
    }
    QList<ProductBarcode> found;
    if (!readBarcodes(connection, products, &found, &error)) {
        qCWarning(lcServer).noquote() << BarcodeMethodName << ":" << error;
        return Reply::failure(codes::Server, QStringLiteral("Falha ao consultar o banco de dados do servidor."));
    }
    // A product with several bar codes gets a row for each, and one with none gets no row, so the
    // client must match rows by CDPRODUTO and not by position. An empty request gets a packet with
    // the two fields and no rows.
    records::Packet answer;
    answer.fields = {textField("CDBARRAS"), textField("CDPRODUTO")};
    answer.rows.reserve(found.size());
    for (const ProductBarcode &b : std::as_const(found))
        answer.rows.append(QVariantList{b.code, b.product});
    return Reply::success(QVariantList{records::encodePacket(answer)});
}

} // namespace server
