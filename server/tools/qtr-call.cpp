// qtr-call: logs in to a qtr-server and calls getNotas or GeraEntrada with
// arguments from the command line; prints the answer as tables or JSON.

#include "server/barcodelist.h"
#include "server/oledate.h"
#include "server/receiptsession.h"
#include "server/tools/entryprint.h"
#include "server/tools/linkwords.h"
#include "server/tools/packetprint.h"
#include "server/tools/secretinput.h"
#include "server/tools/transitprint.h"
#include "server/transitlist.h"

#include "protocol/client.h"
#include "protocol/fileaccess.h"
#include "protocol/value.h"
#include "records/layouts.h"
#include "records/packet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdio>

namespace {

using namespace server;

// Exit codes, for scripts.
enum Exit { Done = 0, Usage = 1, NoLink = 2, Refused = 3, NotAllGenerated = 4, DatabaseDown = 5 };

// Returns the exit status so that a caller can print and leave in one statement. Main also uses it
// after the call for answers it cannot read, so status 1 is not limited to mistakes on the command
// line.
int usage(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("qtr-call: %1\n").arg(text)), stderr);
    return Usage;
}

void out(const QString &text)
{
    // Standard output gets UTF-8 whatever the locale, which keeps tables, CSV and JSON the same
    // for scripts; messages on stderr go through qPrintable in the local encoding instead.
    std::fputs(text.toUtf8().constData(), stdout);
}

// "2025-01-31", "31/01/2025", or OLE days ("45688"; "0" = no date).
bool parseDate(const QString &text, QVariant *value)
{
    // The two written forms are tried before the plain number. An impossible day such as
    // 31/02/2025 fits neither of them and is no number either, so it ends in false.
    QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    if (date.isValid()) {
        *value = QVariant::fromValue(protocol::OleDate{oleFromDate(date)});
        return true;
    }
    bool ok = false;
    // Takes the text as a day count without a range check, so 0 passes through as the "no date"
    // value the calls use.
    const double days = text.toDouble(&ok);
    if (!ok)
        return false;
    *value = QVariant::fromValue(protocol::OleDate{days});
    return true;
}

bool readFile(const QString &path, QByteArray *bytes, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // The reason found by fileAccessProblem is preferred, and Qt's own error text fills in
        // when it finds none.
        const QString why = protocol::fileAccessProblem(path);
        *error = QStringLiteral("cannot read %1: %2").arg(path, why.isEmpty() ? f.errorString() : why);
        return false;
    }
    *bytes = f.readAll();
    return true;
}

// Rows of a getNotas packet copied into an outbound layout by field name,
// keeping the invoices chosen (all when none is named).
QByteArray outbound(const records::Packet &from, const records::Layout &layout, const QSet<QString> &entries)
{
    records::Packet to;
    to.fields = layout.fields;
    // For each field of the layout, in the layout's order, the index of the same-named column in
    // the packet, or -1 when the packet has none.
    QList<int> source;
    int entryColumn = -1;
    for (const records::FieldDef &f : layout.fields) {
        int found = -1;
        for (int i = 0; i < from.fields.size(); ++i) {
            if (from.fields.at(i).name == f.name)
                found = i;
            // Looked for among the packet's own columns, not the layout's, so rows can be chosen
            // by entry number even if the layout leaves that field out.
            if (from.fields.at(i).name == QLatin1String("NRLANCTONF"))
                entryColumn = i;
        }
        source << found;
    }
    for (const QVariantList &row : from.rows) {
        // Entry numbers are compared as text. When some are named but the packet has no such
        // column, all rows are left out, not all sent.
        if (!entries.isEmpty() && (entryColumn < 0 || !entries.contains(row.value(entryColumn).toString())))
            continue;
        QVariantList copy;
        // A field the packet lacks becomes a null cell, so each row keeps as many cells as the
        // layout has fields.
        for (int i : std::as_const(source))
            copy << (i >= 0 ? row.value(i) : QVariant());
        to.rows << copy;
    }
    return records::encodePacket(to);
}

// How answers reach the user, as set by --json and --save. Printing and saving are independent:
// the files hold the raw packets whichever form is printed.
struct Printer
{
    bool json = false;
    // Empty when nothing is to be saved.
    QString saveDir;

    void print(const QString &method, const protocol::CallResult &r, const QStringList &titles) const
    {
        // JSON output is a single document with the method, the answer and the arguments as the
        // call left them. It returns at once, since any further line would keep a script from
        // parsing it.
        if (json) {
            QJsonArray args;
            for (const QVariant &a : r.arguments)
                args.append(valueJson(a));
            const QJsonObject doc{{QStringLiteral("method"), method},
                                  {QStringLiteral("answer"), valueJson(r.answer)},
                                  {QStringLiteral("arguments"), args}};
            out(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
            return;
        }
        const QVariantList answer = r.answer.toList();
        out(QStringLiteral("%1 answered %2 elements\n").arg(method).arg(answer.size()));
        for (int i = 0; i < answer.size(); ++i) {
            // Elements beyond the given titles get an empty one. The title also goes to
            // packetTable as the layout name, so a title that is not the layout's name loses that
            // layout's display formats and reasons.
            const QString title = QStringLiteral("[%1] %2").arg(i).arg(titles.value(i));
            if (answer.at(i).metaType().id() == QMetaType::QByteArray)
                out(u'\n' + packetTable(title, answer.at(i).toByteArray(), titles.value(i)));
            else
                out(QStringLiteral("%1: %2\n").arg(title, valueText(answer.at(i))));
        }
        QStringList args;
        // Packets among the arguments are only mentioned, which keeps the line short.
        for (const QVariant &a : r.arguments)
            args << (a.metaType().id() == QMetaType::QByteArray ? QStringLiteral("(packet)") : valueText(a));
        out(QStringLiteral("\narguments as the call left them: %1\n").arg(args.join(QStringLiteral(" | "))));
    }

    void save(const QVariantList &answer, const QStringList &names) const
    {
        if (saveDir.isEmpty())
            return;
        QDir().mkpath(saveDir);
        // Names belong to elements by position, and the loop stops at the shorter list. Only byte
        // arrays are written, so a text element can have an empty name in its place. A file
        // already in the folder under that name is overwritten.
        for (int i = 0; i < answer.size() && i < names.size(); ++i) {
            if (answer.at(i).metaType().id() != QMetaType::QByteArray)
                continue;
            QFile f(QDir(saveDir).filePath(names.at(i)));
            if (f.open(QIODevice::WriteOnly))
                f.write(answer.at(i).toByteArray());
        }
    }
};

// The common path of the calls whose answer is shown element by element: call, print, save, then
// work out the exit status. Titles and save names both go by the element's position in the answer.
int callAndPrint(protocol::Client &client, const QString &method, const QVariantList &args, const Printer &printer,
                 const QStringList &titles, const QStringList &saveNames, protocol::CallResult *result = nullptr)
{
    const protocol::CallResult r = client.call(RemoteObjectName, method, args);
    if (!r.ok) {
        std::fputs(qPrintable(server::callFailureWords(method, r.code, r.message)), stderr);
        // These three codes mean the link was lost or gave no answer, which is status 2; any other
        // failure counts as a refusal by the server, status 3.
        return r.code == QLatin1String("not-connected") || r.code == QLatin1String("disconnected")
                       || r.code == QLatin1String("timeout")
                   ? NoLink
                   : Refused;
    }
    printer.print(method, r, titles);
    printer.save(r.answer.toList(), saveNames);
    if (result)
        *result = r;
    // GeraEntrada can succeed as a call and still not have generated the entries; its first
    // element then is something other than "OK". The check comes after printing and saving so that
    // the refusal packets are seen and kept.
    if (method == QLatin1String("GeraEntrada") && r.answer.toList().value(0).toString() != QLatin1String("OK"))
        return NotAllGenerated;
    return Done;
}

} // namespace

int main(int argc, char **argv)
{
    // Works in a fixed order: options, then the method's arguments, then connection settings,
    // secret, login and the call. Most typing mistakes are thus caught before a secret is asked
    // for or the server is touched.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qtr-call"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QTR_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Calls the application server's remote object qtr41000.rdmRecebRemes.\n\n"
                       "  ping\n"
                       "      connect and log in only, then say whether the server's database takes work\n"
                       "  getNotas SENDING RECEIVING TYPES ENTRY_FROM ENTRY_TO ISSUE_FROM ISSUE_TO ISSUE_SWITCH\n"
                       "      TYPES \"T\" or codes joined by commas; dates yyyy-mm-dd, dd/mm/yyyy or OLE days, 0 = none;\n"
                       "      ISSUE_SWITCH \"T\" (no issue filter) or \"\"\n"
                       "  GeraEntrada INVOICES_PACKET ITEMS_PACKET PROCESSING_BRANCH OPERATOR\n"
                       "      packet files as written by --save (cdsNotasAux, cdsItensAux layouts)\n"
                       "  discrepancies SENDING [RECEIVING] FROM TO\n"
                       "      the discrepancy register of the invoices SENDING sent (to RECEIVING only), recorded on\n"
                       "      the days FROM to TO (ListaDivergencias); --csv prints it as CSV\n"
                       "  receive SENDING RECEIVING ENTRY_FROM ENTRY_TO [ENTRY_NUMBER ...]\n"
                       "      getNotas for every operation type, then GeraEntrada of the invoices named (all when none),\n"
                       "      processed at RECEIVING by the logged-in operator\n"
                       "  transit [SENDING] [RECEIVING] [--csv]\n"
                       "      invoices sent and not received on the operator's branches (\"\" or none: any branch),\n"
                       "      their age in days, totals per pair of branches and per age band\n"
                       "  barcodes PRODUCT...\n"
                       "      the bar codes of the products named (getCodigosBarras)\n"
                       "  entries RECEIVING FROM TO [INVOICE_NUMBER]\n"
                       "      the entries RECEIVING received on the days FROM to TO (UTC), newest first (ListaEntradas)\n"
                       "  note ENTRY...\n"
                       "      the receiving note of each entry, from what the database holds (NotaRecebimento)\n"
                       "  reverse ENTRY REASON\n"
                       "      reverse the receiving entry ENTRY as the logged-in operator (EstornaEntrada)\n\n"
                       "The secret comes from --secret-file, the QTR_SECRET environment variable or standard input.\n"
                       "Exit status: 0 done, 1 usage, 2 no connection or login, 3 call refused, 4 GeraEntrada not \"OK\"\n"
                       "or the reversal refused,\n"
                       "5 (ping) the server's database takes no work (unreachable, or a standby)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("method"), QStringLiteral("ping, getNotas, GeraEntrada or receive"));
    // An entry with a value name takes a value, and one without is a plain switch. The default
    // frame limit, 256 * 1024 * 1024, is 268435456, which still fits an int.
    parser.addOptions({
        {QStringLiteral("host"), QStringLiteral("server address"), QStringLiteral("host"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("port"), QStringLiteral("server port"), QStringLiteral("port"), QStringLiteral("9410")},
        {QStringLiteral("operator"), QStringLiteral("operator to log in as"), QStringLiteral("name"), QStringLiteral("demo")},
        {QStringLiteral("secret-file"), QStringLiteral("file whose first line is the secret"), QStringLiteral("file")},
        {QStringLiteral("tls"), QStringLiteral("connect with TLS")},
        {QStringLiteral("ca-file"), QStringLiteral("TLS: trust only this CA certificate file"), QStringLiteral("file")},
        {QStringLiteral("timeout"), QStringLiteral("call timeout in seconds"), QStringLiteral("seconds"), QStringLiteral("300")},
        {QStringLiteral("max-frame"), QStringLiteral("largest answer accepted, in bytes"), QStringLiteral("bytes"),
         QString::number(256 * 1024 * 1024)},
        {QStringLiteral("json"), QStringLiteral("print the answer as JSON")},
        {QStringLiteral("save"), QStringLiteral("write the answer's packets into this folder"), QStringLiteral("dir")},
        {QStringLiteral("csv"), QStringLiteral("transit, discrepancies: print the list as CSV")},
    });
    // The name this program used before the client's name was taken for all.
    QCommandLineOption oldCa(QStringLiteral("ca"), QStringLiteral("old name of --ca-file"), QStringLiteral("file"));
    oldCa.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(oldCa);
    parser.process(app);
    QString caFile = parser.value(QStringLiteral("ca-file"));
    // The notice appears whenever the old name is used, but its value counts only if --ca-file
    // gave none.
    if (parser.isSet(oldCa)) {
        std::fputs("qtr-call: --ca is now --ca-file; the old name still works for now\n", stderr);
        if (caFile.isEmpty())
            caFile = parser.value(oldCa);
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return usage(QStringLiteral("no method given; see --help"));
    const QString method = positional.first();
    const QStringList args = positional.mid(1);

    // Filled in the order the remote method takes its arguments. The receive command leaves it
    // empty and builds its two calls at the end of main; reverse gets its last argument only after
    // the login.
    QVariantList callArgs;
    if (method == QLatin1String("getNotas")) {
        if (args.size() != 8)
            return usage(QStringLiteral("getNotas takes 8 arguments; see --help"));
        callArgs << args.at(0) << args.at(1) << args.at(2);
        // Arguments 3 to 6 are the two date ranges. The message counts from one, so a bad value at
        // index 3 is reported as argument 4.
        for (int i = 3; i < 7; ++i) {
            QVariant date;
            if (!parseDate(args.at(i), &date))
                return usage(QStringLiteral("argument %1 (\"%2\") is not a date").arg(i + 1).arg(args.at(i)));
            callArgs << date;
        }
        callArgs << args.at(7);
    } else if (method == QLatin1String("GeraEntrada")) {
        if (args.size() != 4)
            return usage(QStringLiteral("GeraEntrada takes 4 arguments; see --help"));
        QByteArray invoices, items;
        QString error;
        // The second file is read only if the first could be, so the error names the first one
        // that failed. The packets go to the server as read, without being decoded here.
        if (!readFile(args.at(0), &invoices, &error) || !readFile(args.at(1), &items, &error))
            return usage(error);
        callArgs << invoices << items << args.at(2) << args.at(3);
    } else if (method == QLatin1String("discrepancies")) {
        if (args.size() != 3 && args.size() != 4)
            return usage(QStringLiteral("discrepancies takes SENDING [RECEIVING] FROM TO"));
        // The dates are the last two words in both forms. With four arguments mid(2) takes them
        // and the second word is RECEIVING; with three, mid(1) does and an empty RECEIVING is
        // sent.
        const QStringList dates = args.mid(args.size() - 2);
        callArgs << args.at(0) << (args.size() == 4 ? args.at(1) : QString());
        for (const QString &text : dates) {
            QVariant date;
            if (!parseDate(text, &date))
                return usage(QStringLiteral("\"%1\" is not a date").arg(text));
            callArgs << date;
        }
    } else if (method == QLatin1String("receive")) {
        // Only the number of arguments is checked at this point; the dates are parsed after the
        // login, just before getNotas is called.
        if (args.size() < 4)
            return usage(QStringLiteral("receive takes SENDING RECEIVING ENTRY_FROM ENTRY_TO [ENTRY_NUMBER ...]"));
    } else if (method == QLatin1String("transit")) {
        if (args.size() > 2)
            return usage(QStringLiteral("transit takes at most SENDING and RECEIVING; see --help"));
        // value() gives an empty text for a word left out, so the call has two arguments in each
        // form of the command.
        callArgs << args.value(0) << args.value(1);
    } else if (method == QLatin1String("barcodes")) {
        if (args.isEmpty())
            return usage(QStringLiteral("barcodes takes PRODUCT..."));
        // As a packet, which holds any number of products.
        records::Packet products;
        records::FieldDef field;
        field.name = QStringLiteral("CDPRODUTO");
        field.kind = records::FieldKind::Text;
        products.fields = {field};
        // One row for each product, in the order typed; a product named twice is sent twice.
        for (const QString &product : args)
            products.rows.append(QVariantList{product});
        callArgs << records::encodePacket(products);
    } else if (method == QLatin1String("entries")) {
        if (args.size() != 3 && args.size() != 4)
            return usage(QStringLiteral("entries takes RECEIVING FROM TO [INVOICE_NUMBER]"));
        callArgs << args.at(0);
        // UTC days: from the start of FROM to the start of the day after TO.
        for (int i = 1; i <= 2; ++i) {
            QVariant date;
            if (!parseDate(args.at(i), &date))
                return usage(QStringLiteral("\"%1\" is not a date").arg(args.at(i)));
            const double days = date.value<protocol::OleDate>().days;
            // The end day moves on by one so that the whole of TO is covered: 2025-01-31 is day
            // 45688 and goes out as 45689. A 0 must stay 0, since adding one would turn "no date"
            // into a real day.
            callArgs << QVariant::fromValue(protocol::OleDate{i == 2 && days != 0 ? days + 1 : days});
        }
        // Left out, the invoice number goes as an empty text, so the call has its four arguments
        // either way.
        callArgs << args.value(3);
    } else if (method == QLatin1String("note")) {
        if (args.isEmpty())
            return usage(QStringLiteral("note takes one or more entry numbers"));
        records::Packet numbers;
        numbers.fields = records::layouts::cdsNotaPedido().fields;
        for (const QString &text : args) {
            bool isNumber = false;
            const qint64 n = text.toLongLong(&isNumber);
            // Text that is not a whole number, or is too large for 64 bits, clears isNumber; zero
            // and negative numbers are refused here too.
            if (!isNumber || n <= 0)
                return usage(QStringLiteral("\"%1\" is not an entry number").arg(text));
            // The number travels as a double, which holds whole numbers exactly up to
            // 9007199254740992.
            numbers.rows << QVariantList{double(n)};
        }
        callArgs << QVariant(records::encodePacket(numbers));
    } else if (method == QLatin1String("reverse")) {
        bool isNumber = false;
        // value(0) is fine on an empty list, so the number can be read before the count is
        // checked, and a single message covers all the mistakes.
        const qint64 n = args.value(0).toLongLong(&isNumber);
        if (args.size() != 2 || !isNumber || n <= 0)
            return usage(QStringLiteral("reverse takes ENTRY REASON"));
        callArgs << n << args.at(1);
    } else if (method != QLatin1String("ping")) {
        // Unknown names end here, before any connection. The code after the last method test in
        // main relies on this: what gets that far can only be receive.
        return usage(QStringLiteral("unknown method \"%1\"; see --help").arg(method));
    }

    protocol::ClientOptions options;
    options.host = parser.value(QStringLiteral("host"));
    bool ok = false;
    // toUShort fails on text and on anything above 65535; port 0 converts, so it is refused
    // separately.
    options.port = parser.value(QStringLiteral("port")).toUShort(&ok);
    if (!ok || options.port == 0)
        return usage(QStringLiteral("--port must be a port number"));
    options.operatorName = parser.value(QStringLiteral("operator"));
    // Naming a CA file turns TLS on by itself, so --tls need not be given with it.
    options.tls = parser.isSet(QStringLiteral("tls")) || !caFile.isEmpty();
    options.caCertificateFile = caFile;
    // Given in seconds and kept in milliseconds: the default 300 becomes 300000. Text that is no
    // number converts to 0 and clears ok.
    options.callTimeoutMs = parser.value(QStringLiteral("timeout")).toInt(&ok) * 1000;
    if (!ok || options.callTimeoutMs <= 0)
        return usage(QStringLiteral("--timeout must be a positive number of seconds"));
    options.maxFrameBytes = parser.value(QStringLiteral("max-frame")).toLongLong(&ok);
    if (!ok || options.maxFrameBytes < 1024)
        return usage(QStringLiteral("--max-frame must be at least 1024"));

    QString error;
    const QByteArray fromEnvironment = qgetenv("QTR_SECRET");
    // The order of the sources is --secret-file, then QTR_SECRET, then readSecret's prompt. The
    // variable is passed over when the option is given, so a file named on purpose is not
    // overruled by the environment.
    if (!parser.isSet(QStringLiteral("secret-file")) && !fromEnvironment.isNull())
        options.secret = QString::fromUtf8(fromEnvironment);
    else if (!readSecret(parser.value(QStringLiteral("secret-file")),
                         QStringLiteral("Secret for %1: ").arg(options.operatorName), &options.secret, &error))
        return usage(error);

    protocol::Client client;
    QString code, message;
    const bool connected = client.connectToServer(options, &code, &message);
    // Not needed after the login attempt, so it is overwritten before the result is checked,
    // whichever way that went.
    options.secret.fill(QChar(u'\0'));
    if (!connected) {
        std::fputs(qPrintable(server::connectFailureWords(code, message)), stderr);
        // A login the server refused and a server that could not be reached both end in status 2;
        // only the words differ.
        return NoLink;
    }

    Printer printer{parser.isSet(QStringLiteral("json")), parser.value(QStringLiteral("save"))};
    // The titles stand in the order of the answer's elements and are layout names, from which
    // packetTable takes number formats and reasons.
    const QStringList getNotasTitles{QStringLiteral("cdsNotas"), QStringLiteral("cdsItemProduto")};
    const QStringList getNotasFiles{QStringLiteral("notas.packet"), QStringLiteral("itens.packet")};
    const QStringList geraTitles{QStringLiteral("outcome"), QStringLiteral("cdsNotasOk"), QStringLiteral("cdsSemVige"),
                                 QStringLiteral("cdsIrrEsto")};
    // The first place is empty because that element is the outcome text, which save passes over.
    const QStringList geraFiles{QString(), QStringLiteral("notasok.packet"), QStringLiteral("semvige.packet"),
                                QStringLiteral("irresto.packet")};

    if (method == QLatin1String("ping")) {
        out(QStringLiteral("logged in to %1:%2 as %3\n").arg(options.host).arg(options.port).arg(options.operatorName));
        // A server of an earlier version has no health method: the login is all it tells.
        const protocol::CallResult health = client.call(RemoteObjectName, QStringLiteral("health"), {});
        if (!health.ok)
            return Done;
        // The first part is the state and the second the words to show. A state other than "ok",
        // or none at all, gives status 5, so a script can tell a dead database from a dead server.
        const QVariantList parts = health.answer.toList();
        out(QStringLiteral("%1\n").arg(parts.value(1).toString()));
        return parts.value(0).toString() == QLatin1String("ok") ? Done : DatabaseDown;
    }
    if (method == QLatin1String("getNotas"))
        return callAndPrint(client, method, callArgs, printer, getNotasTitles, getNotasFiles);
    if (method == QLatin1String("GeraEntrada"))
        return callAndPrint(client, method, callArgs, printer, geraTitles, geraFiles);
    // Makes the call itself instead of using callAndPrint, because the answer is shown as one list
    // with totals and not element by element.
    if (method == QLatin1String("transit")) {
        const QString name = QString::fromLatin1(server::TransitMethodName);
        const protocol::CallResult r = client.call(RemoteObjectName, name, callArgs);
        if (!r.ok) {
            std::fputs(qPrintable(server::callFailureWords(name, r.code, r.message)), stderr);
            return Refused;
        }
        if (printer.json) {
            // Prints the bare answer array, without the method and arguments that Printer puts
            // around it.
            out(QString::fromUtf8(QJsonDocument(server::valueJson(r.answer).toArray()).toJson()));
            return Done;
        }
        server::TransitList list;
        // Table and CSV are both made from the decoded list, so an answer that cannot be read
        // stops here before anything is printed.
        if (!server::transitFromAnswer(r.answer, &list, &error))
            return usage(QStringLiteral("%1 answered what cannot be read: %2").arg(name, error));
        out(parser.isSet(QStringLiteral("csv")) ? server::transitCsv(list) : server::transitTable(list));
        return Done;
    }
    // No file names are passed, so save writes no packet for this command.
    if (method == QLatin1String("barcodes"))
        return callAndPrint(client, server::BarcodeMethodName, callArgs, printer, {QStringLiteral("codes")}, {});
    if (method == QLatin1String("discrepancies")) {
        const QString listMethod = QStringLiteral("ListaDivergencias");
        // Only the CSV form needs a path of its own; table and JSON go through callAndPrint, with
        // the layout's name as title so that its formats apply. Given together, --csv wins over
        // --json.
        if (!parser.isSet(QStringLiteral("csv")))
            return callAndPrint(client, listMethod, callArgs, printer, {QStringLiteral("cdsDivergencias")}, {});
        const protocol::CallResult r = client.call(RemoteObjectName, listMethod, callArgs);
        if (!r.ok) {
            std::fputs(qPrintable(server::callFailureWords(listMethod, r.code, r.message)), stderr);
            return Refused;
        }
        const QString csv = packetCsv(r.answer.toList().value(0).toByteArray(), QStringLiteral("cdsDivergencias"), &error);
        // packetCsv returns a heading line even for a packet without rows, so an empty text means
        // it could not be decoded and not that there are no discrepancies.
        if (csv.isEmpty())
            return usage(QStringLiteral("ListaDivergencias answered a packet that cannot be read: %1").arg(error));
        out(csv);
        return Done;
    }

    if (method == QLatin1String("entries") || method == QLatin1String("note") || method == QLatin1String("reverse")) {
        const QString name = method == QLatin1String("entries") ? QStringLiteral("ListaEntradas")
                             : method == QLatin1String("note")  ? QStringLiteral("NotaRecebimento")
                                                                : QStringLiteral("EstornaEntrada");
        // Added after the entry number and the reason, as the call's last argument, so the
        // reversal is asked for under the name that logged in.
        if (method == QLatin1String("reverse"))
            callArgs << options.operatorName;
        const protocol::CallResult r = client.call(RemoteObjectName, name, callArgs);
        if (!r.ok) {
            std::fputs(qPrintable(server::callFailureWords(name, r.code, r.message)), stderr);
            return Refused;
        }
        if (printer.json) {
            out(QString::fromUtf8(QJsonDocument(server::valueJson(r.answer).toArray()).toJson()));
        } else if (method == QLatin1String("reverse")) {
            const QVariantList answer = r.answer.toList();
            // On success the first element is "OK" and the second identifies the reversal;
            // otherwise the first element is the reason, which goes to stderr.
            if (answer.value(0).toString() != QLatin1String("OK")) {
                std::fputs(qPrintable(QStringLiteral("qtr-call: entry %1 not reversed:\n    %2\n")
                                          .arg(callArgs.at(0).toString(), answer.value(0).toString())),
                           stderr);
                return NotAllGenerated;
            }
            out(QStringLiteral("entry %1 reversed: reversal %2\n").arg(callArgs.at(0).toString(), answer.value(1).toString()));
        } else {
            const QString text =
                method == QLatin1String("entries") ? entriesTable(r.answer, &error) : notesText(r.answer, &error);
            // Failure is told by the error text alone, so the variable must still be empty when
            // the two functions are called.
            if (!error.isEmpty())
                return usage(QStringLiteral("%1 answered what cannot be read: %2").arg(name, error));
            out(text);
        }
        // The text form of a refused reversal has returned above; this gives the same status 4
        // when the answer was printed as JSON.
        if (method == QLatin1String("reverse") && r.answer.toList().value(0).toString() != QLatin1String("OK"))
            return NotAllGenerated;
        return Done;
    }

    // receive: fetch, pick, confirm.
    QVariant from, to;
    if (!parseDate(args.at(2), &from) || !parseDate(args.at(3), &to))
        return usage(QStringLiteral("ENTRY_FROM and ENTRY_TO must be dates"));
    // Day 0 stands for no date. Receive chooses by entry date only, so both issue dates are sent
    // as none, with "T" as the switch that turns the issue filter off.
    const QVariant none = QVariant::fromValue(protocol::OleDate{0});
    const protocol::CallResult notas = client.call(RemoteObjectName, QStringLiteral("getNotas"),
                                                   {args.at(0), args.at(1), QStringLiteral("T"), from, to, none, none,
                                                    QStringLiteral("T")});
    if (!notas.ok) {
        std::fputs(qPrintable(server::callFailureWords(QStringLiteral("getNotas"), notas.code, notas.message)), stderr);
        return Refused;
    }
    records::Packet invoices, items;
    // Both packets are decoded before anything is chosen, since the invoices and their items have
    // to go back to the server together.
    if (!records::decodePacket(notas.answer.toList().value(0).toByteArray(), &invoices, &error)
        || !records::decodePacket(notas.answer.toList().value(1).toByteArray(), &items, &error))
        return usage(QStringLiteral("getNotas answered packets that cannot be read: %1").arg(error));
    // The words after the first four are entry numbers. The set drops repeats, and an empty set
    // means all the invoices listed.
    const QSet<QString> chosen(args.begin() + 4, args.end());
    if (!chosen.isEmpty()) {
        QSet<QString> listed;
        int entryColumn = -1;
        for (int i = 0; i < invoices.fields.size(); ++i) {
            if (invoices.fields.at(i).name == QLatin1String("NRLANCTONF"))
                entryColumn = i;
        }
        // If the column is missing, value(-1) gives an empty text for each row, so the numbers
        // asked for are reported as missing.
        for (const QVariantList &row : std::as_const(invoices.rows))
            listed.insert(row.value(entryColumn).toString());
        QStringList missing;
        for (const QString &entry : chosen) {
            if (!listed.contains(entry))
                missing << entry;
        }
        // A single unknown number stops the command before GeraEntrada is called, so a mistyped
        // entry does not lead to receiving only the others.
        if (!missing.isEmpty()) {
            // A set has no fixed order, so the list is sorted to keep the message the same from
            // run to run. It sorts as text, with 10 before 9.
            missing.sort();
            return usage(QStringLiteral("not among the invoices getNotas listed: %1").arg(missing.join(u' ')));
        }
    }
    // Both packets are filtered by the same set, so the items sent are those of the invoices sent.
    const QByteArray outInvoices = outbound(invoices, records::layouts::cdsNotasAux(), chosen);
    const QByteArray outItems = outbound(items, records::layouts::cdsItensAux(), chosen);
    // RECEIVING serves as the processing branch. The exit status and the files written by --save
    // are those of GeraEntrada; the getNotas answer is neither printed nor saved.
    return callAndPrint(client, QStringLiteral("GeraEntrada"),
                        {outInvoices, outItems, args.at(1), options.operatorName}, printer, geraTitles, geraFiles);
}
