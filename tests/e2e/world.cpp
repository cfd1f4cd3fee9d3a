/*
 * Builds a complete client and server on one temporary SQLite file and drives the receipt window
 * through it with simulated keys and clicks. start() migrates and fills the file, starts the
 * server, opens the client's shared connection and then loads the module, since each of these
 * steps relies on the ones before. Calls pass through a session wrapper that records them and can
 * delay, refuse or alter them; its state is shared by the main server, the spare servers and the
 * test, under one mutex. The clerk's actions build on each other, from typing in one edit up to a
 * whole fetch with its filter dialog.
 */
#include "world.h"

#include "hostsetup.h"
#include "clientsettings.h"

#include "host/datagrid.h"
#include "host/hostcontext.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "protocol/backgroundserver.h"
#include "protocol/errors.h"
#include "protocol/server.h"

#include "server/database.h"
#include "server/demodata.h"
#include "server/migrations.h"
#include "server/operatorstore.h"
#include "server/receiptsession.h"
#include "server/settings.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QThread>


namespace e2e {

namespace {

const QString clerk = QStringLiteral("clerk");   // as moduletest::ModuleHost logs in
const QString secret = QStringLiteral("secret");
// Day zero of OLE dates, so that 1 January 1900 is day 2.
const QDate epoch(1899, 12, 30);

} // namespace

// The slashes are fixed characters here, whatever the locale: 6 January 2025 gives "06/01/2025".
// An invalid date gives an empty string.
QString shown(QDate date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Whole days since the epoch, without a time fraction: 6 January 2025 gives 45663.0. Days before
// the epoch come out negative.
double oleOf(QDate date)
{
    return double(epoch.daysTo(date));
}

// Held by shared_ptr from the World and from each session, so a session that is still finishing a
// call keeps it alive. Server sessions and the test both use it, hence the mutex.
struct World::Tap
{
    mutable QMutex mutex; // guards everything below
    QList<Call> calls;
    QHash<QString, int> delays;
    QHash<QString, World::ReplyEdit> replyEdits;
    QSet<QString> unknownMethods;
};

namespace {

// The real session behind a tap: each call is recorded as it arrives, then
// answered by the application server's own session.
class TapSession : public protocol::Session
{
public:
    // Takes over the inner session and shares the tap with the World and the other sessions.
    TapSession(std::unique_ptr<protocol::Session> inner, std::shared_ptr<World::Tap> tap)
        : m_inner(std::move(inner)), m_tap(std::move(tap))
    {
    }

    // Logins and tickets go straight to the inner session: they are not recorded, and delays,
    // edits and unknown methods do not apply to them.
    protocol::Reply login(const QString &operatorName, const QString &password) override
    {
        return m_inner->login(operatorName, password);
    }

    protocol::Reply loginWithTicket(const QString &operatorName, const QString &ticket) override
    {
        return m_inner->loginWithTicket(operatorName, ticket);
    }

    protocol::Reply issueTicket(const QString &operatorName) override
    {
        return m_inner->issueTicket(operatorName);
    }

    // The order is record, refuse, wait, run, edit. A method set as unknown is therefore still
    // recorded, but it returns without waiting, without reaching the inner session and without any
    // reply edit.
    protocol::Reply call(const protocol::CallContext &context, const QString &object,
                         const QString &method, QVariantList &arguments) override
    {
        int delay = 0;
        {
            // The lock ends before the sleep and the inner call. Held longer, one delayed call
            // would block the other sessions and also the test's own calls() and setters.
            QMutexLocker lock(&m_tap->mutex);
            // Copied before the inner session runs, because arguments is passed by reference and
            // can be changed by the call or by a reply edit.
            m_tap->calls.append({method, arguments});
            delay = m_tap->delays.value(method);
            if (m_tap->unknownMethods.contains(method))
                return protocol::Reply::failure(protocol::codes::NoSuchMethod, method);
        }
        if (delay > 0)
            QThread::msleep(ulong(delay));
        protocol::Reply reply = m_inner->call(context, object, method, arguments);
        World::ReplyEdit edit;
        {
            // Looked up after the inner call, so an edit set while a call is waiting or running
            // still applies to it. The function is copied and run outside the lock; it may thus
            // call World methods that take this mutex, which would otherwise deadlock.
            QMutexLocker lock(&m_tap->mutex);
            edit = m_tap->replyEdits.value(method);
        }
        if (edit)
            edit(reply, arguments);
        return reply;
    }

private:
    std::unique_ptr<protocol::Session> m_inner;
    std::shared_ptr<World::Tap> m_tap;
};

// Used for the fixture connection and for the servers, so that they all work on the same file. The
// low PBKDF2 count keeps password derivation quick, and failed logins are answered without a
// pause.
server::Settings serverSettings(const QString &file)
{
    server::Settings settings;
    settings.database.driver = QStringLiteral("sqlite");
    settings.database.path = file;
    settings.listen.loginFailureDelayMs = 0;
    settings.pbkdf2Iterations = 1000;
    return settings;
}

} // namespace

World::World()
    : m_tap(std::make_shared<Tap>())
{
}

// Users go before what they use: the module first, then the client's connection, the servers and
// last the fixture connection. The temporary folder is the first member declared and so is removed
// after all of them, when the database file is no longer held open.
World::~World()
{
    m_module.reset();
    closeSharedDatabase();
    stopServer();
    m_spares.clear();
    m_db.reset();
}

// Returns at the first step that fails and leaves the earlier ones in place for the destructor,
// which copes with a partly started world.
bool World::start(QString *error, DataSet dataSet)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    m_file = m_dir.filePath(QStringLiteral("world.db"));
    m_db = server::DbConnection::open(serverSettings(m_file).database, QStringLiteral("fixture"), 0,
                                      error);
    if (!m_db)
        return false;
    int from = 0;
    int to = 0;
    // The tables must exist before either data set can insert into them.
    if (!server::migrate(*m_db, &from, &to, error))
        return false;
    if (!(dataSet == DataSet::Demo ? createDemoData(error) : createData(error)))
        return false;
    if (!startServer(error) || !openSharedDatabase(error))
        return false;

    // Needs the running server, as it is built with that server's port.
    m_module = std::make_unique<moduletest::ModuleHost>(m_server->port());
    host::testing::setStuckModalTimeout(5000);
    if (!m_module->load(error))
        return false;
    m_module->iniProc();
    // A successful load does not prove that a window was created, so this is checked before the
    // window is activated.
    if (!window()) {
        *error = QStringLiteral("IniProc showed no receipt window");
        return false;
    }
    return host::testing::showAndActivate(window());
}

// Inserts row by row and stops at the first failure. Since exec() returns no text, the key of the
// failing row goes into the message, for example "data set: 0003".
bool World::createData(QString *error)
{
    const auto fail = [error](const QString &what) {
        *error = QStringLiteral("data set: %1").arg(what);
        return false;
    };
    const QList<QStringList> branches = {
        {QStringLiteral("0001"), data::Matriz},
        {QStringLiteral("0002"), data::Centro},
        {QStringLiteral("0003"), data::Norte},
        {data::QuoteBranch, data::Aspas},
    };
    for (const QStringList &b : branches) {
        // Values are bound, not pasted into the SQL, so the quote in 01'2 needs no escaping. The
        // same holds for entries such as 10'3.
        if (!exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)"), {b[0], b[1]}))
            return fail(b[0]);
    }
    // Direction 'S' (exit) and scope 'L' (own branches) are the transfers.
    const QList<QStringList> types = {
        {QStringLiteral("51"), QStringLiteral("Transferência"), QStringLiteral("S"), QStringLiteral("L")},
        {QStringLiteral("52"), QStringLiteral("Transferência de consumo"), QStringLiteral("S"), QStringLiteral("L")},
        {QStringLiteral("10"), QStringLiteral("Compra"), QStringLiteral("E"), QStringLiteral("T")},
        {QStringLiteral("60"), QStringLiteral("Remessa a terceiros"), QStringLiteral("S"), QStringLiteral("T")},
    };
    // Types 51 and 52 have both S and L. Type 10 differs in both columns and type 60 in the scope
    // alone, so a filter that tests just one of the columns lets a wrong type through.
    for (const QStringList &t : types) {
        if (!exec(QStringLiteral("INSERT INTO TIPOOPERAC (CDTIPOOPER, NMTIPOOPER, IDENTRSAIDOP, "
                                 "IDORIGDESTOP) VALUES (?, ?, ?, ?)"),
                  {t[0], t[1], t[2], t[3]}))
            return fail(t[0]);
    }
    const QList<QStringList> products = {
        {QStringLiteral("P1"), QStringLiteral("01010010001"), QStringLiteral("Parafuso")},
        {QStringLiteral("P2"), QStringLiteral("01010010002"), QStringLiteral("Porca")},
        {QStringLiteral("P3"), QStringLiteral("01010010003"), QStringLiteral("Arruela")},
    };
    for (const QStringList &p : products) {
        if (!exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO) VALUES (?, ?, ?)"),
                  {p[0], p[1], p[2]}))
            return fail(p[0]);
    }

    // The rows cover the edge cases: quotes in branch and entry numbers, exit dates equal to or
    // later than the issue date, a receiving branch other than the clerk's (3001) and an invoice
    // without items (7'9).
    struct Invoice
    {
        QString branch;
        QString entry;
        QString receiving;
        QDate exit;
        QDate issue;
        QString type;
        QStringList products; // one item each, sequences 0001, 0002, ...
    };
    const QList<Invoice> invoices = {
        {"0001", "1001", "0002", {2025, 1, 6}, {2025, 1, 3}, "51", {"P1", "P2"}},
        {"0001", "1002", "0002", {2025, 1, 8}, {2025, 1, 7}, "52", {"P3"}},
        {"0001", "10'3", "0002", {2025, 1, 10}, {2025, 1, 10}, "51", {"P1", "P2", "P3"}},
        {"0001", "1004", "0002", {2025, 2, 3}, {2025, 2, 1}, "51", {"P1"}},
        {"0001", "3001", "0003", {2025, 1, 6}, {2025, 1, 6}, "51", {"P2"}},
        {data::QuoteBranch, "7'7", "0002", {2025, 3, 3}, {2025, 3, 3}, "51", {"P1", "P2"}},
        {data::QuoteBranch, "7'8", "0002", {2025, 3, 4}, {2025, 3, 4}, "51", {"P3"}},
        {data::QuoteBranch, "7'9", "0002", {2025, 3, 5}, {2025, 3, 5}, "51", {}},
    };
    // Stored amounts are integers: values in hundredths, quantities in
    // thousandths (an invoice of 100.00 per item; items of 1, 2, 3 at 10.00).
    for (const Invoice &n : invoices) {
        // The header value depends on the number of items alone: entry 1001 with two products gets
        // 20000, that is 200.00, and 7'9 gets 0.
        if (!exec(QStringLiteral("INSERT INTO NOTATRANSF (CDFILIAL, NRLANCTONF, DTENTRSAID, NRNOTAFISC,"
                                 " CDSERIE, VRNOTAFISC, CDFILIRECE, CDFILIEMIT, DTEMISSAO, CDTIPOOPER,"
                                 " CDEMPRESA, IDRECEBIDA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N')"),
                  {n.branch, n.entry, n.exit, QStringLiteral("NF") + n.entry, QStringLiteral("1"),
                   qint64(10000) * n.products.size(), n.receiving, n.branch, n.issue, n.type,
                   QStringLiteral("01")}))
            return fail(n.entry);
        for (int i = 0; i < n.products.size(); ++i) {
            // For i = 1 the sequence is "0002", the quantity 2000 (2.000), the unit value 1000
            // (10.00) and the total 2000 (20.00). Quantity and total are the same number because
            // the unit price is 10.00 and their scales differ by ten.
            if (!exec(QStringLiteral("INSERT INTO ITEMNOTATRANSF (CDFILIAL, NRLANCTONF, NRSEQITPROD,"
                                     " CDPRODUTO, QTITEMPROD, VRUNITITEM, VRTOTAITEM, VRDESCITEM,"
                                     " CDALMOXARIFE, CDLOCALESTOQ, NRLOTEESTQ, NRSUBLOTE)"
                                     " VALUES (?, ?, ?, ?, ?, 1000, ?, 0, 'AL01', 'L01', 'LT1', '0001')"),
                      {n.branch, n.entry, QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                       n.products.at(i), qint64(1000) * (i + 1), qint64(1000) * (i + 1)}))
                return fail(n.entry + QStringLiteral(" item"));
        }
    }
    // The clerk is given branch 0002, which receives all the invoices above except 3001.
    server::OperatorStore operators(*m_db);
    return operators.setOperator(clerk, secret, {QStringLiteral("0002")}, 1000, error);
}

// Adds the same clerk with the same branch as createData(), so the login works with either data
// set. The summary is required by the call and then dropped.
bool World::createDemoData(QString *error)
{
    server::DemoSummary summary;
    if (!server::loadDemoData(*m_db, server::DemoOptions{}, &summary, error))
        return false;
    server::OperatorStore operators(*m_db);
    return operators.setOperator(clerk, secret, {QStringLiteral("0002")}, 1000, error);
}

namespace {

// The returned factory makes a new inner session on each call and wraps it around the one shared
// tap. When the real factory gives none, its reason stays in *why and null is passed on.
protocol::SessionFactory tappedFactory(const server::Settings &settings, std::shared_ptr<World::Tap> tap)
{
    auto real = server::receiptSessionFactory(settings);
    return [real, tap](QString *why) -> std::unique_ptr<protocol::Session> {
        std::unique_ptr<protocol::Session> inner = real(why);
        if (!inner)
            return nullptr;
        return std::make_unique<TapSession>(std::move(inner), tap);
    };
}

} // namespace

// Needs the file prepared by start(). Returns 0 on failure, and the server is then not kept; on
// success the port is the key for stopSpareServer().
quint16 World::startSpareServer(QString *error)
{
    const server::Settings settings = serverSettings(m_file);
    auto spare = std::make_shared<protocol::BackgroundServer>();
    if (!spare->start(settings.listen, tappedFactory(settings, m_tap), error))
        return 0;
    QMutexLocker lock(&m_sparesMutex);
    m_spares.insert(spare->port(), spare);
    return spare->port();
}

// The entry is taken out under the lock but stopped after it, so a long grace does not hold up
// other threads. An unknown or already stopped port yields a null pointer and nothing happens.
void World::stopSpareServer(quint16 port, int graceMs)
{
    std::shared_ptr<protocol::BackgroundServer> spare;
    {
        QMutexLocker lock(&m_sparesMutex);
        spare = m_spares.take(port);
    }
    if (spare)
        spare->stop(graceMs);
}

// Also serves as a restart: a running server is stopped first. The tap is kept, so recorded calls,
// delays, edits and unknown methods carry over to the new server.
bool World::startServer(QString *error)
{
    stopServer();
    const server::Settings settings = serverSettings(m_file);
    auto real = server::receiptSessionFactory(settings);
    auto tap = m_tap;
    auto factory = [real, tap](QString *why) -> std::unique_ptr<protocol::Session> {
        std::unique_ptr<protocol::Session> inner = real(why);
        if (!inner)
            return nullptr;
        return std::make_unique<TapSession>(std::move(inner), tap);
    };
    m_server = std::make_unique<protocol::BackgroundServer>();
    if (!m_server->start(settings.listen, factory, error)) {
        // Keeps m_server either null or running, which stopServer() relies on.
        m_server.reset();
        return false;
    }
    host::hostValues().serverPort = m_server->port();
    return true;
}

// Does nothing when no server is running, so it can be called repeatedly.
void World::stopServer()
{
    if (m_server) {
        m_server->stop(3000);
        m_server.reset();
    }
}

// Returns a snapshot; calls that arrive later do not change it.
QList<Call> World::calls() const
{
    QMutexLocker lock(&m_tap->mutex);
    return m_tap->calls;
}

void World::clearCalls()
{
    QMutexLocker lock(&m_tap->mutex);
    m_tap->calls.clear();
}

// Takes effect for calls that arrive afterwards; one that is already sleeping keeps its wait. Zero
// or a negative value removes the entry.
void World::setCallDelay(const QString &method, int milliseconds)
{
    QMutexLocker lock(&m_tap->mutex);
    if (milliseconds > 0)
        m_tap->delays.insert(method, milliseconds);
    else
        m_tap->delays.remove(method);
}

void World::setMethodUnknown(const QString &method, bool unknown)
{
    QMutexLocker lock(&m_tap->mutex);
    if (unknown)
        m_tap->unknownMethods.insert(method);
    else
        m_tap->unknownMethods.remove(method);
}

void World::setReplyEdit(const QString &method, ReplyEdit edit)
{
    QMutexLocker lock(&m_tap->mutex);
    if (edit)
        m_tap->replyEdits.insert(method, std::move(edit));
    else
        m_tap->replyEdits.remove(method);
}

// The values fill the question marks in order. Runs on the fixture connection, so start() must
// have opened it.
bool World::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db->db());
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "world data:" << server::describe(q.lastError());
        return false;
    }
    return true;
}

// -1 also stands for a query without rows. A NULL in the first column converts to 0, so a SUM over
// no rows gives 0, not -1.
qint64 World::count(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(m_db->db());
    if (!q.prepare(sql))
        return -1;
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

bool World::openSharedDatabase(QString *error)
{
    ClientSettings settings;
    settings.dbKind = ClientSettings::Database::Sqlite;
    settings.dbPath = m_file;
    return ::openSharedDatabase(settings, error);
}

// The leading :: picks the global function; without it the method would call itself without end.
void World::closeSharedDatabase()
{
    ::closeSharedDatabase();
}

// The servers, the data and the shared connection stay as they are. Pointers obtained from find()
// before this must be looked up again, as the module is unloaded.
bool World::reloadModule(QString *error)
{
    m_module->unload();
    if (!m_module->load(error))
        return false;
    m_module->iniProc();
    return host::testing::showAndActivate(window());
}

// Key events are used instead of setText() so that input masks, validators and key handlers act as
// they do for a user.
void World::retype(QLineEdit *edit, const QString &text)
{
    using namespace host::testing;
    focusByUser(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // In an edit with an input mask, erasing leaves the blanks and separators in place, so the
    // cursor has to be put back on the first position before typing.
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClicks(edit, text);
    settle();
}

// The destination comes last, so the focus ends there, ready for the panel to be left.
void World::typeBranches(const QString &origin, const QString &destination)
{
    retype(find<QLineEdit>("medFilialSaida"), origin);
    retype(find<QLineEdit>("medFilialDestino"), destination);
}

void World::leavePanel()
{
    host::testing::focusByUser(find<host::DataGrid>("dbgNotas"));
}

// Returns true for any modal dialog that came, even one of another type: that one is rejected and
// the action is not run.
bool World::leavePanelInto(const std::function<void(host::FilterDialogBase *)> &action)
{
    bool ran = false;
    // Must be registered before the focus moves, because a modal dialog holds up leavePanel()
    // until it is closed. The handler refers to the local variable ran, so it must not outlive
    // this method.
    host::testing::onNextModal([&ran, action](QDialog *dialog) {
        ran = true;
        auto *filter = qobject_cast<host::FilterDialogBase *>(dialog);
        if (!filter) {
            qWarning("the modal dialog is no filter dialog");
            dialog->reject();
            return;
        }
        action(filter);
        // An open dialog would keep leavePanel() from returning, so it is closed here when the
        // action did not do so.
        if (filter->isVisible()) {
            qWarning("the action left the filter dialog open; closing it");
            filter->Close();
        }
    });
    // The focus must be in the panel to leave it; entering it closes the
    // lists as it does for the clerk.
    auto *panel = find<QWidget>("panFiltro");
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !panel->isAncestorOf(focus))
        host::testing::focusByUser(find<QWidget>("medFilialDestino"));
    leavePanel();
    // No dialog came, so the handler is still waiting. Left there, it would run on a later dialog
    // with a dangling reference to ran, and checkNoModalLeft() would count it.
    if (!ran)
        host::testing::clearModalActions();
    return ran;
}

bool World::openFilter(const QString &origin, const QString &destination,
                       const std::function<void(host::FilterDialogBase *)> &action)
{
    typeBranches(origin, destination);
    return leavePanelInto(action);
}

bool World::fetch(const QString &origin, const QString &destination, QDate entryFrom,
                  QDate entryTo, QString *error)
{
    using namespace host::testing;
    // Messages from earlier steps stay in the presenter. With two there before and four
    // afterwards, the error quotes those at index 2 and 3.
    const int shownBefore = int(presenter().messages.size());
    bool closed = false;
    const bool opened = openFilter(origin, destination, [&](host::FilterDialogBase *dialog) {
        const auto typeDate = [dialog](const char *name, QDate date) {
            // The slashes are removed and just the digits are typed: 6 January 2025 becomes
            // "06012025".
            QString digits = shown(date);
            digits.remove(QLatin1Char('/'));
            retype(child<QLineEdit>(dialog, name), digits);
        };
        typeDate("depDtEntrIni", entryFrom);
        typeDate("depDtEntrFin", entryTo);
        click(child<QWidget>(dialog, "rdbTodos"));
        click(dialog->sbtConfirma);
        // Read inside the action, before leavePanelInto() closes a dialog that is still open.
        // Checked later, a refused confirmation would look like a successful one.
        closed = !dialog->isVisible();
    });
    // Both are needed: opened says that a dialog came, closed that the confirmation ended it. On
    // success *error is left untouched.
    if (opened && closed)
        return true;
    QStringList shownTexts;
    for (int i = shownBefore; i < presenter().messages.size(); ++i)
        shownTexts << presenter().messages.at(i).text;
    *error = opened ? QStringLiteral("the fetch failed: %1").arg(shownTexts.join(QLatin1String(" | ")))
                    : QStringLiteral("no filter dialog came: %1").arg(shownTexts.join(QLatin1String(" | ")));
    return false;
}

} // namespace e2e
