/*
 * Loads a CSV file of bar codes and their products into CODBARRAS, whole or not at all. The header
 * is settled first, then the lines are checked on their own, and then, inside one transaction,
 * against the stored products and bar codes. Problems are collected rather than ending the run at
 * the first one: true with problems means nothing was written, while false means the database
 * failed and error says why. Bar codes are matched by their 14-digit form, so two spellings of one
 * GTIN count as the same. Rows the file does not mention stay as they are.
 */
#include "server/barcodeimport.h"

#include "records/checkdigits.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>

namespace server {

namespace {

// Longer than any product code the products' import takes.
constexpr qsizetype MaxProductLength = 10;

// A line joins the list only after passing the checks that need no database; gtin stays empty
// until then.
struct Line
{
    int line = 0;
    QString code; // as the file has it
    QString gtin; // its 14-digit form
    QString product;
};

// What CODBARRAS holds for one CDGTIN, kept to tell an insert from an update or an unchanged row.
struct Stored
{
    QString code;
    QString product;
};

// Fields arrive trimmed, so this finds what trimming leaves inside, such as a tab or a line feed
// carried by a quoted CSV field.
bool hasControl(const QString &text)
{
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Why a code is not a GTIN, in the words an administrator can act on; empty
// when it is one.
QString codeProblem(const QString &code)
{
    if (code.isEmpty())
        return QStringLiteral("CDBARRAS is empty");
    for (QChar c : code) {
        // The ASCII range is compared directly, since QChar::isDigit() would let digits of other
        // scripts through.
        if (c < u'0' || c > u'9')
            return QStringLiteral("CDBARRAS \"%1\" holds a character that is not a digit").arg(code.left(40));
    }
    const qsizetype n = code.size();
    if (n != 8 && n != 12 && n != 13 && n != 14)
        return QStringLiteral("CDBARRAS \"%1\" has %2 digits; a GTIN has 8, 12, 13 or 14").arg(code.left(40)).arg(n);
    if (!records::isValidGtin(code)) {
        // The digit is computed from all but the last character: for 12345678 the first seven give
        // 0, so the message says it ends in 8, not in 0.
        const int digit = records::gtinCheckDigit(QStringView(code).first(n - 1));
        // Zeros alone compute to check digit 0, so the message below would claim that 0 differs
        // from 0.
        if (code.count(u'0') == n)
            return QStringLiteral("CDBARRAS \"%1\" is all zeros").arg(code);
        return QStringLiteral("CDBARRAS \"%1\" ends in %2, not in its check digit %3").arg(code).arg(code.back()).arg(digit);
    }
    return {};
}

} // namespace

bool importBarcodes(DbConnection &connection, const QByteArray &bytes, BarcodeImportResult *result, QString *error)
{
    *result = {};
    CsvFile file = readCsv(bytes);
    result->problems = file.problems;
    // When the reader already reported a problem, that explains the lack of records; the header
    // message is for a file that is empty or blank.
    if (file.records.isEmpty()) {
        if (result->problems.isEmpty())
            result->problems.append({1, QStringLiteral("no header line (%1)").arg(BarcodeHeader)});
        return true;
    }

    const CsvRecord header = file.records.takeFirst();
    int codeAt = -1, productAt = -1;
    for (int f = 0; f < header.fields.size(); ++f) {
        const QString name = header.fields[f].trimmed();
        // Points at the index to fill, so the columns may come in either order and any case. An
        // unknown name, also the empty one after a trailing separator, leaves it null.
        int *slot = name.compare(QLatin1String("CDBARRAS"), Qt::CaseInsensitive) == 0    ? &codeAt
                    : name.compare(QLatin1String("CDPRODUTO"), Qt::CaseInsensitive) == 0 ? &productAt
                                                                                         : nullptr;
        if (!slot)
            result->problems.append(
                {header.line,
                 QStringLiteral("the header names \"%1\", not a column of bar codes (%2)").arg(name.left(40), BarcodeHeader)});
        else if (*slot >= 0)
            result->problems.append({header.line, QStringLiteral("the header names %1 twice").arg(name)});
        else
            *slot = f;
    }
    if (codeAt < 0)
        result->problems.append({header.line, QStringLiteral("the header lacks CDBARRAS (%1)").arg(BarcodeHeader)});
    if (productAt < 0)
        result->problems.append({header.line, QStringLiteral("the header lacks CDPRODUTO (%1)").arg(BarcodeHeader)});
    // This also stops on problems from readCsv(), even those far down the file, so the line checks
    // run only on a file that was read in full.
    if (!result->problems.isEmpty())
        return true;

    QList<Line> lines;
    QHash<QString, int> lineOfGtin;
    for (const CsvRecord &record : std::as_const(file.records)) {
        // codeAt and productAt come from the header, so without this check a shorter line could be
        // read past its end.
        if (record.fields.size() != header.fields.size()) {
            result->problems.append(
                {record.line,
                 QStringLiteral("%1 fields where the header has %2").arg(record.fields.size()).arg(header.fields.size())});
            continue;
        }
        Line l{record.line, record.fields[codeAt].trimmed(), {}, record.fields[productAt].trimmed()};
        bool good = true;
        // Leaving here keeps control characters out of the messages below, which quote the fields.
        if (hasControl(l.code) || hasControl(l.product)) {
            result->problems.append({record.line, QStringLiteral("a field holds a control character")});
            continue;
        }
        // A bad code does not end the checks of the line, so a bad product on it is reported in
        // the same run.
        if (const QString why = codeProblem(l.code); !why.isEmpty()) {
            result->problems.append({record.line, why});
            good = false;
        }
        if (l.product.isEmpty()) {
            result->problems.append({record.line, QStringLiteral("CDPRODUTO is empty")});
            good = false;
        } else if (l.product.size() > MaxProductLength || l.product.contains(u' ')) {
            result->problems.append(
                {record.line, QStringLiteral("CDPRODUTO \"%1\" is not a product code (up to %2 characters, no space)")
                                  .arg(l.product.left(40))
                                  .arg(MaxProductLength)});
            good = false;
        }
        if (!good)
            continue;
        l.gtin = records::normalizedGtin(l.code);
        // The hash holds an index into lines, not a line number. 012345678905 and 0012345678905
        // share the form 00012345678905, so the second is refused and the message shows both
        // spellings.
        if (const auto seen = lineOfGtin.constFind(l.gtin); seen != lineOfGtin.constEnd()) {
            const Line &first = lines.at(*seen);
            result->problems.append(
                {record.line,
                 first.code == l.code
                     ? QStringLiteral("bar code %1 is already on line %2").arg(l.code).arg(first.line)
                     : QStringLiteral("bar code %1 is %2 of line %3 (the same GTIN)").arg(l.code, first.code).arg(first.line)});
            continue;
        }
        // Must come before the append, while the size is still the index this line will get.
        lineOfGtin.insert(l.gtin, int(lines.size()));
        lines.append(l);
    }

    // One transaction: the checks against the stored rows and the writes see
    // the same data, and a failure leaves nothing behind.
    Transaction tx(connection);
    QSqlError sqlError;
    if (!tx.begin(&sqlError)) {
        *error = describe(sqlError);
        return false;
    }
    QSet<QString> products;
    QHash<QString, Stored> stored; // by CDGTIN
    {
        // The block ends the reading query before the writes start on the same connection.
        QSqlQuery q(connection.db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT CDPRODUTO FROM PRODUTO"))) {
            *error = describe(q.lastError());
            return false;
        }
        while (q.next())
            products.insert(q.value(0).toString().trimmed());
        if (!q.exec(QStringLiteral("SELECT CDGTIN, CDBARRAS, CDPRODUTO FROM CODBARRAS"))) {
            *error = describe(q.lastError());
            return false;
        }
        while (q.next())
            stored.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString()});
    }
    // Runs even when other lines were refused, so one run reports problems of the file and of the
    // database together.
    for (const Line &l : std::as_const(lines)) {
        if (!products.contains(l.product)) {
            result->problems.append(
                {l.line, QStringLiteral("there is no product %1 (import the products first)").arg(l.product)});
            continue;
        }
        const auto s = stored.constFind(l.gtin);
        // A stored bar code may change its spelling but not its product; a different product is a
        // problem, not an update.
        if (s != stored.constEnd() && s->product != l.product)
            result->problems.append(
                {l.line, s->code == l.code
                             ? QStringLiteral("bar code %1 is product %2's").arg(l.code, s->product)
                             : QStringLiteral("bar code %1 is product %2's (as %3)").arg(l.code, s->product, s->code)});
    }
    if (!result->problems.isEmpty()) {
        // The database checks append after the line checks, so the list is put back in file order.
        // The stable sort keeps a line's code problem before its product problem.
        std::stable_sort(result->problems.begin(), result->problems.end(),
                         [](const CsvProblem &a, const CsvProblem &b) { return a.line < b.line; });
        return true;
    }

    QSqlQuery insert(connection.db());
    QSqlQuery update(connection.db());
    if (!insert.prepare(QStringLiteral("INSERT INTO CODBARRAS (CDBARRAS, CDGTIN, CDPRODUTO) VALUES (?, ?, ?)"))
        || !update.prepare(QStringLiteral("UPDATE CODBARRAS SET CDBARRAS = ? WHERE CDGTIN = ?"))) {
        *error = describe(insert.lastError().isValid() ? insert.lastError() : update.lastError());
        return false;
    }
    for (const Line &l : std::as_const(lines)) {
        const auto s = stored.constFind(l.gtin);
        QSqlQuery *q = nullptr;
        if (s == stored.constEnd()) {
            q = &insert;
            q->addBindValue(l.code);
            q->addBindValue(l.gtin);
            q->addBindValue(l.product);
            ++result->inserted;
        } else if (s->code != l.code) {
            // The binds follow the placeholders: the new spelling for SET, then the GTIN for
            // WHERE. The product needs no write, as the check above found it equal.
            q = &update;
            q->addBindValue(l.code);
            q->addBindValue(l.gtin);
            ++result->updated;
        } else {
            ++result->unchanged;
            continue;
        }
        // The counters went up before this call, so a failure has to clear the result as well.
        if (!q->exec()) {
            *error = QStringLiteral("line %1: %2").arg(l.line).arg(describe(q->lastError()));
            *result = {};
            return false;
        }
    }
    if (!tx.commit(&sqlError)) {
        *error = describe(sqlError);
        *result = {};
        return false;
    }
    return true;
}

} // namespace server
