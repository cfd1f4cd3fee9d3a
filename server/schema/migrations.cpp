#include "server/migrations.h"
#include "schema/amountmigration.h"
#include "schema/registermigration.h"
#include "schema/reversalmigration.h"
#include "storage/schemadialect.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

namespace server {

namespace {

bool tableExists(DbConnection &connection, const QString &table)
{
    // QSqlDatabase::tables() folds names differently per driver; compare
    // case-insensitively.
    const QStringList tables = connection.db().tables(QSql::Tables);
    for (const QString &t : tables) {
        if (t.compare(table, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool run(DbConnection &connection, const QString &sql, QSqlError *error)
{
    QSqlQuery q(connection.db());
    if (q.exec(sql))
        return true;
    *error = q.lastError();
    return false;
}

// SQLite can switch foreign keys only outside a transaction; a rebuilding
// migration runs with them off and they are on again on every way out.
class ForeignKeysOff
{
public:
    explicit ForeignKeysOff(DbConnection &connection) : m_connection(connection) {}
    ~ForeignKeysOff()
    {
        if (m_off) {
            QSqlError ignored;
            run(m_connection, QStringLiteral("PRAGMA foreign_keys = ON"), &ignored);
        }
    }
    ForeignKeysOff(const ForeignKeysOff &) = delete;
    ForeignKeysOff &operator=(const ForeignKeysOff &) = delete;

    bool begin(QSqlError *error)
    {
        m_off = run(m_connection, QStringLiteral("PRAGMA foreign_keys = OFF"), error);
        return m_off;
    }

private:
    DbConnection &m_connection;
    bool m_off = false;
};

QString foreignKeyViolation(DbConnection &connection, QString *error)
{
    QSqlQuery q(connection.db());
    if (!q.exec(QStringLiteral("PRAGMA foreign_key_check"))) {
        *error = describe(q.lastError());
        return QString();
    }
    if (!q.next())
        return QString();
    return QStringLiteral("table %1, row %2 refers to a missing row of %3")
        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
}

// One migration in a transaction of its own, recorded in QTR_SCHEMA.
bool apply(DbConnection &connection, const Migration &m, QString *error)
{
    const bool foreignKeysOff = m.rebuildsTables && rebuildsWithForeignKeysOff(connection);
    ForeignKeysOff keys(connection);
    QSqlError sqlError;
    if (foreignKeysOff && !keys.begin(&sqlError)) {
        *error = QStringLiteral("migration %1: %2").arg(m.version).arg(describe(sqlError));
        return false;
    }
    // Declared after the guard, so the transaction ends before the keys are
    // switched on again.
    Transaction tx(connection);
    if (!tx.begin(&sqlError)) {
        *error = QStringLiteral("migration %1: %2").arg(m.version).arg(describe(sqlError));
        return false;
    }
    for (const QString &statement : m.statements) {
        QSqlQuery q(connection.db());
        if (!q.exec(schemaStatement(connection, statement))) {
            *error = QStringLiteral("migration %1 (%2): %3").arg(m.version).arg(statement.left(60), describe(q.lastError()));
            return false;
        }
    }
    QString why;
    if (m.step && !m.step(connection, &why)) {
        *error = QStringLiteral("migration %1: %2").arg(m.version).arg(why);
        return false;
    }
    if (foreignKeysOff) {
        const QString violation = foreignKeyViolation(connection, &why);
        if (!violation.isEmpty() || !why.isEmpty()) {
            *error = QStringLiteral("migration %1: foreign keys: %2").arg(m.version).arg(violation.isEmpty() ? why : violation);
            return false;
        }
    }
    QSqlQuery record(connection.db());
    record.prepare(QStringLiteral("INSERT INTO QTR_SCHEMA (VERSION, DESCRIPTION, DTHRAPLICADA) VALUES (:V, :D, :T)"));
    record.bindValue(QStringLiteral(":V"), m.version);
    record.bindValue(QStringLiteral(":D"), m.description.left(200));
    record.bindValue(QStringLiteral(":T"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (!record.exec() || !tx.commit(&sqlError)) {
        *error = QStringLiteral("migration %1: %2").arg(m.version).arg(describe(record.lastError().isValid() ? record.lastError() : sqlError));
        return false;
    }
    return true;
}

} // namespace

const QList<Migration> &migrations()
{
    static const QList<Migration> list{
        {1,
         QStringLiteral("branches, operation types, products, transfer invoices, stock, series, "
                        "analysis profiles, receiving entries, operators"),
         {
             // The clients' branch lookup holds names of up to 30 characters
             // and refuses longer ones; the check holds on SQLite too, which
             // ignores declared lengths.
             QStringLiteral("CREATE TABLE FILIAL ("
                            " CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,"
                            " NMFILIAL VARCHAR(30) NOT NULL CHECK (LENGTH(NMFILIAL) <= 30))"),
             // IDENTRSAIDOP: 'E' entry, 'S' exit. IDORIGDESTOP: 'L' between
             // the company's own branches, 'T' with third parties.
             QStringLiteral("CREATE TABLE TIPOOPERAC ("
                            " CDTIPOOPER VARCHAR(2) NOT NULL PRIMARY KEY,"
                            " NMTIPOOPER VARCHAR(30) NOT NULL,"
                            " IDENTRSAIDOP CHAR(1) NOT NULL,"
                            " IDORIGDESTOP CHAR(1) NOT NULL)"),
             QStringLiteral("CREATE TABLE PRODUTO ("
                            " CDPRODUTO VARCHAR(10) NOT NULL PRIMARY KEY,"
                            " CDARVPROD VARCHAR(20) NOT NULL,"
                            " NMPRODUTO VARCHAR(50) NOT NULL)"),
             // The exit invoices of transfers between branches. CDFILIAL is
             // the sending branch (first key part), IDRECEBIDA 'S' once the
             // receiving entry is written.
             QStringLiteral("CREATE TABLE NOTATRANSF ("
                            " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " NRLANCTONF VARCHAR(10) NOT NULL,"
                            " DTENTRSAID DATE NOT NULL,"
                            " NRNOTAFISC VARCHAR(20) NOT NULL,"
                            " CDSERIE VARCHAR(5) NOT NULL,"
                            " VRNOTAFISC DOUBLE PRECISION NOT NULL,"
                            " CDFILIRECE VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " CDFILIEMIT VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " DTEMISSAO DATE NOT NULL,"
                            " CDTIPOOPER VARCHAR(2) NOT NULL REFERENCES TIPOOPERAC (CDTIPOOPER),"
                            " CDEMPRESA VARCHAR(2) NOT NULL,"
                            " IDRECEBIDA CHAR(1) NOT NULL DEFAULT 'N',"
                            " PRIMARY KEY (CDFILIAL, NRLANCTONF))"),
             QStringLiteral("CREATE INDEX NOTATRANSF_PENDENTE ON NOTATRANSF"
                            " (CDFILIAL, CDFILIRECE, IDRECEBIDA, DTENTRSAID)"),
             // CDALMOXARIFE .. NRSUBLOTE: where the goods go in the receiving branch.
             QStringLiteral("CREATE TABLE ITEMNOTATRANSF ("
                            " CDFILIAL VARCHAR(4) NOT NULL,"
                            " NRLANCTONF VARCHAR(10) NOT NULL,"
                            " NRSEQITPROD VARCHAR(4) NOT NULL,"
                            " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                            " QTITEMPROD DOUBLE PRECISION NOT NULL,"
                            " VRUNITITEM DOUBLE PRECISION NOT NULL,"
                            " VRTOTAITEM DOUBLE PRECISION NOT NULL,"
                            " VRDESCITEM DOUBLE PRECISION NOT NULL,"
                            " CDALMOXARIFE VARCHAR(6) NOT NULL,"
                            " CDLOCALESTOQ VARCHAR(6) NOT NULL,"
                            " NRLOTEESTQ VARCHAR(20) NOT NULL,"
                            " NRSUBLOTE VARCHAR(4) NOT NULL,"
                            " PRIMARY KEY (CDFILIAL, NRLANCTONF, NRSEQITPROD),"
                            " FOREIGN KEY (CDFILIAL, NRLANCTONF) REFERENCES NOTATRANSF (CDFILIAL, NRLANCTONF))"),
             // Stock positions. Goods of an exit invoice wait in the sending
             // branch's transit position (warehouse "TRANSF", location = the
             // receiving branch) until the receipt moves them.
             QStringLiteral("CREATE TABLE ESTOQUE ("
                            " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " CDALMOXARIFE VARCHAR(6) NOT NULL,"
                            " CDLOCALESTOQ VARCHAR(6) NOT NULL,"
                            " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                            " NRLOTEESTQ VARCHAR(20) NOT NULL,"
                            " NRSUBLOTE VARCHAR(4) NOT NULL,"
                            " QTESTOQUE DOUBLE PRECISION NOT NULL,"
                            " PRIMARY KEY (CDFILIAL, CDALMOXARIFE, CDLOCALESTOQ, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE))"),
             QStringLiteral("CREATE TABLE SERIEENTRADA ("
                            " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " CDSERIE VARCHAR(5) NOT NULL,"
                            " PRIMARY KEY (CDFILIAL, CDSERIE))"),
             // Product x analysis profile, one row per version. IDCONTVERS 'S':
             // the profile is version-controlled, so some version must be in
             // force (DTINIVIGE <= today <= DTFIMVIGE, null end = open).
             QStringLiteral("CREATE TABLE PERFANALPROD ("
                            " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                            " CDPERFANAL VARCHAR(10) NOT NULL,"
                            " NRVERSAO INTEGER NOT NULL,"
                            " IDCONTVERS CHAR(1) NOT NULL,"
                            " DTINIVIGE DATE NOT NULL,"
                            " DTFIMVIGE DATE,"
                            " PRIMARY KEY (CDPRODUTO, CDPERFANAL, NRVERSAO))"),
             QStringLiteral("CREATE TABLE ENTRADA ("
                            " NRENTRADA {ID},"
                            " CDFILIAL VARCHAR(4) NOT NULL,"
                            " NRLANCTONF VARCHAR(10) NOT NULL,"
                            " CDFILIRECE VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " CDFILIPROC VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " CDOPERADOR VARCHAR(30) NOT NULL,"
                            " DTHRENTRADA TIMESTAMP NOT NULL,"
                            " NRNOTAFISC VARCHAR(20) NOT NULL,"
                            " CDSERIE VARCHAR(5) NOT NULL,"
                            " VRNOTAFISC DOUBLE PRECISION NOT NULL,"
                            " CONSTRAINT ENTRADA_ORIGEM UNIQUE (CDFILIAL, NRLANCTONF),"
                            " FOREIGN KEY (CDFILIAL, NRLANCTONF) REFERENCES NOTATRANSF (CDFILIAL, NRLANCTONF))"),
             QStringLiteral("CREATE TABLE ITEMENTRADA ("
                            " NRENTRADA {BIGINT} NOT NULL REFERENCES ENTRADA (NRENTRADA),"
                            " NRSEQITPROD VARCHAR(4) NOT NULL,"
                            " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                            " QTITEMPROD DOUBLE PRECISION NOT NULL,"
                            " VRUNITITEM DOUBLE PRECISION NOT NULL,"
                            " VRTOTAITEM DOUBLE PRECISION NOT NULL,"
                            " VRDESCITEM DOUBLE PRECISION NOT NULL,"
                            " CDALMOXARIFE VARCHAR(6) NOT NULL,"
                            " CDLOCALESTOQ VARCHAR(6) NOT NULL,"
                            " NRLOTEESTQ VARCHAR(20) NOT NULL,"
                            " NRSUBLOTE VARCHAR(4) NOT NULL,"
                            " PRIMARY KEY (NRENTRADA, NRSEQITPROD))"),
             // QTMOVESTQ is signed: negative leaves the position.
             QStringLiteral("CREATE TABLE MOVESTOQUE ("
                            " NRMOVESTQ {ID},"
                            " NRENTRADA {BIGINT} NOT NULL REFERENCES ENTRADA (NRENTRADA),"
                            " NRSEQITPROD VARCHAR(4) NOT NULL,"
                            " CDFILIAL VARCHAR(4) NOT NULL,"
                            " CDALMOXARIFE VARCHAR(6) NOT NULL,"
                            " CDLOCALESTOQ VARCHAR(6) NOT NULL,"
                            " CDPRODUTO VARCHAR(10) NOT NULL,"
                            " NRLOTEESTQ VARCHAR(20) NOT NULL,"
                            " NRSUBLOTE VARCHAR(4) NOT NULL,"
                            " QTMOVESTQ DOUBLE PRECISION NOT NULL,"
                            " DTHRMOVESTQ TIMESTAMP NOT NULL)"),
             QStringLiteral("CREATE INDEX MOVESTOQUE_ENTRADA ON MOVESTOQUE (NRENTRADA)"),
             // DSHASHSENHA: "pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64).
             QStringLiteral("CREATE TABLE OPERADOR ("
                            " CDOPERADOR VARCHAR(30) NOT NULL PRIMARY KEY,"
                            " DSHASHSENHA VARCHAR(200) NOT NULL,"
                            " IDATIVO CHAR(1) NOT NULL DEFAULT 'S')"),
             QStringLiteral("CREATE TABLE OPERFILIAL ("
                            " CDOPERADOR VARCHAR(30) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
                            " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " PRIMARY KEY (CDOPERADOR, CDFILIAL))"),
         }},
        // Money and quantities as integers of hundredths and thousandths
        // (server/decimal.h), exact on both databases.
        {2,
         QStringLiteral("values and quantities stored as exact integers of hundredths and thousandths"),
         {},
         storeAmountsAsUnits,
         true},
        // Session tickets (server/sessiontickets.h): only the SHA-256 of
        // each, so that every server process on the database can check one
        // and the table itself logs no one in. Times in seconds since 1970 (UTC).
        {3,
         QStringLiteral("session tickets of operators, stored as hashes"),
         {
             QStringLiteral("CREATE TABLE SESSAOOPER ("
                            " DSHASHTICKET CHAR(64) NOT NULL PRIMARY KEY,"
                            " CDOPERADOR VARCHAR(30) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
                            " DTHRCRIACAO {BIGINT} NOT NULL,"
                            " DTHREXPIRA {BIGINT} NOT NULL)"),
             QStringLiteral("CREATE INDEX SESSAOOPER_OPERADOR ON SESSAOOPER (CDOPERADOR)"),
             QStringLiteral("CREATE INDEX SESSAOOPER_EXPIRA ON SESSAOOPER (DTHREXPIRA)"),
         }},
        // What the imports of the company's own files need (server/masterimport.h,
        // server/nfeimport.h): a branch's CNPJ, by which an NF-e names it; the
        // access key of an invoice read from its NF-e, so no document comes in
        // twice; the expiry of an item's lot. All three are empty on the rows
        // that came otherwise.
        {4,
         QStringLiteral("branches' CNPJ, the NF-e access key of invoices, the expiry of items' lots"),
         {
             QStringLiteral("ALTER TABLE FILIAL ADD COLUMN NRCNPJ VARCHAR(14)"),
             QStringLiteral("CREATE UNIQUE INDEX FILIAL_CNPJ ON FILIAL (NRCNPJ)"),
             QStringLiteral("ALTER TABLE NOTATRANSF ADD COLUMN CDCHAVENFE VARCHAR(44)"),
             QStringLiteral("CREATE UNIQUE INDEX NOTATRANSF_CHAVENFE ON NOTATRANSF (CDCHAVENFE)"),
             QStringLiteral("ALTER TABLE ITEMNOTATRANSF ADD COLUMN DTVALIDLOTE DATE"),
         }},
        // The register of a counted receipt's discrepancies: one row per
        // line (item and reason), written with its entry. Quantities in
        // thousandths, values in hundredths. IDSITUACAO 'A' open, 'L'
        // settled (by CDOPERLIQU at DTHRLIQU, with DSOBSLIQU).
        {5,
         QStringLiteral("register of the discrepancies found in counted receipts"),
         {
             QStringLiteral("CREATE TABLE DIVERGENCIA ("
                            " NRDIVERG {ID},"
                            " NRENTRADA {BIGINT} NOT NULL REFERENCES ENTRADA (NRENTRADA),"
                            " CDFILIAL VARCHAR(4) NOT NULL,"
                            " NRLANCTONF VARCHAR(10) NOT NULL,"
                            " CDFILIRECE VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
                            " NRSEQITPROD VARCHAR(4) NOT NULL,"
                            " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
                            " IDMOTIVO CHAR(1) NOT NULL CHECK (IDMOTIVO IN ('F', 'A', 'S')),"
                            " QTDIVERG {BIGINT} NOT NULL CHECK (QTDIVERG > 0),"
                            " VRDIVERG {BIGINT} NOT NULL,"
                            " DSOBSERV VARCHAR(200) NOT NULL,"
                            " CDOPERADOR VARCHAR(30) NOT NULL,"
                            " DTHRDIVERG TIMESTAMP NOT NULL,"
                            " IDSITUACAO CHAR(1) NOT NULL DEFAULT 'A' CHECK (IDSITUACAO IN ('A', 'L')),"
                            " CDOPERLIQU VARCHAR(30),"
                            " DTHRLIQU TIMESTAMP,"
                            " DSOBSLIQU VARCHAR(200),"
                            " CONSTRAINT DIVERGENCIA_LINHA UNIQUE (CDFILIAL, NRLANCTONF, NRSEQITPROD, IDMOTIVO),"
                            " FOREIGN KEY (CDFILIAL, NRLANCTONF) REFERENCES NOTATRANSF (CDFILIAL, NRLANCTONF))"),
             QStringLiteral("CREATE INDEX DIVERGENCIA_ENTRADA ON DIVERGENCIA (NRENTRADA)"),
         }},
        // Bar codes of products (GTIN-8, -12, -13, -14), several per product
        // and one product per code, kept as printed. CDGTIN is the same
        // code in 14 digits, zeros in front (records/checkdigits.h): a
        // UPC-A and the EAN-13 of the same number are one code, so it, too,
        // is unique.
        {6,
         QStringLiteral("bar codes of products"),
         {
             QStringLiteral("CREATE TABLE CODBARRAS ("
                            " CDBARRAS VARCHAR(14) NOT NULL PRIMARY KEY"
                            " CHECK (LENGTH(CDBARRAS) IN (8, 12, 13, 14)),"
                            " CDGTIN CHAR(14) NOT NULL CHECK (LENGTH(CDGTIN) = 14),"
                            " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO))"),
             QStringLiteral("CREATE UNIQUE INDEX CODBARRAS_GTIN ON CODBARRAS (CDGTIN)"),
             QStringLiteral("CREATE INDEX CODBARRAS_PRODUTO ON CODBARRAS (CDPRODUTO, CDBARRAS)"),
         }},
        // Reversal of a receipt: the entry stays, marked reversed, with a
        // record of who reversed it, when and why; its moves are undone by
        // counter-moves (MOVESTOQUE.NRESTORNO names the reversal; no foreign
        // key, so the receipt's moves are written without a check each) and
        // its register rows closed as 'E'. A reversed invoice can be received
        // again: exactly one live entry per invoice (the step). The right to
        // reverse is the operator's IDESTORNA.
        {7,
         QStringLiteral("reversal of receiving entries: the record, counter-moves, the right, live entries unique"),
         {
             QStringLiteral("CREATE TABLE ESTORNOENTRADA ("
                            " NRESTORNO {ID},"
                            " NRENTRADA {BIGINT} NOT NULL REFERENCES ENTRADA (NRENTRADA),"
                            " CDOPERADOR VARCHAR(64) NOT NULL,"
                            " DTHRESTORNO TIMESTAMP NOT NULL,"
                            " DSMOTIVO VARCHAR(200) NOT NULL CHECK (LENGTH(DSMOTIVO) BETWEEN 1 AND 200),"
                            " CONSTRAINT ESTORNOENTRADA_ENTRADA UNIQUE (NRENTRADA))"),
             QStringLiteral("ALTER TABLE MOVESTOQUE ADD COLUMN NRESTORNO {BIGINT}"),
             QStringLiteral("ALTER TABLE OPERADOR ADD COLUMN IDESTORNA CHAR(1) NOT NULL DEFAULT 'N'"
                            " CHECK (IDESTORNA IN ('N', 'S'))"),
             QStringLiteral("CREATE INDEX ENTRADA_RECEBIMENTO ON ENTRADA (CDFILIRECE, DTHRENTRADA)"),
         },
         allowReversedEntries,
         true},
        // A register row refers to the item of its entry, one check per row
        // written instead of four (registermigration.h).
        {8,
         QStringLiteral("discrepancy register rows refer to their entry's item"),
         {},
         tieRegisterToEntryItems,
         true},
    };
    return list;
}

int latestSchemaVersion()
{
    return migrations().isEmpty() ? 0 : migrations().last().version;
}

int schemaVersion(DbConnection &connection, QString *error)
{
    if (!tableExists(connection, QStringLiteral("QTR_SCHEMA")))
        return 0;
    QSqlQuery q(connection.db());
    if (!q.exec(QStringLiteral("SELECT MAX(VERSION) FROM QTR_SCHEMA"))) {
        *error = QStringLiteral("cannot read the schema version: %1").arg(describe(q.lastError()));
        return -1;
    }
    return q.next() ? q.value(0).toInt() : 0;
}

bool migrate(DbConnection &connection, int *fromVersion, int *toVersion, QString *error)
{
    return migrateTo(connection, latestSchemaVersion(), fromVersion, toVersion, error);
}

bool migrateTo(DbConnection &connection, int version, int *fromVersion, int *toVersion, QString *error)
{
    if (!tableExists(connection, QStringLiteral("QTR_SCHEMA"))) {
        QSqlQuery q(connection.db());
        if (!q.exec(QStringLiteral("CREATE TABLE QTR_SCHEMA ("
                                   " VERSION INTEGER NOT NULL PRIMARY KEY,"
                                   " DESCRIPTION VARCHAR(200) NOT NULL,"
                                   " DTHRAPLICADA VARCHAR(30) NOT NULL)"))) {
            *error = QStringLiteral("cannot create the schema version table: %1").arg(describe(q.lastError()));
            return false;
        }
    }
    const int current = schemaVersion(connection, error);
    if (current < 0)
        return false;
    if (fromVersion)
        *fromVersion = current;
    if (toVersion)
        *toVersion = current;
    if (current > latestSchemaVersion()) {
        *error = QStringLiteral("the database is at schema version %1, newer than this program's %2")
                     .arg(current).arg(latestSchemaVersion());
        return false;
    }
    for (const Migration &m : migrations()) {
        if (m.version <= current || m.version > version)
            continue;
        if (!apply(connection, m, error))
            return false;
        if (toVersion)
            *toVersion = m.version;
    }
    return true;
}

bool requireCurrentSchema(DbConnection &connection, QString *error)
{
    const int version = schemaVersion(connection, error);
    if (version < 0)
        return false;
    if (version != latestSchemaVersion()) {
        *error = QStringLiteral("the database is at schema version %1, this program needs %2: run \"qtr-server init\"")
                     .arg(version).arg(latestSchemaVersion());
        return false;
    }
    return true;
}

} // namespace server
