/*
 * Runs the import commands of the command line, chosen by name in runImportCommand. Each checks
 * its arguments before it opens the database, and a bad file is reported without stopping the ones
 * after it. Master data and bar codes go file by file through one connection. Invoices take more
 * steps: the paths are gathered, then the cancellations lying beside them, and only then are
 * documents imported and committed in batches. Successes go to standard output, troubles to
 * standard error, and any refused file makes the exit status 1.
 */
#include "server/tools/importcommands.h"

#include "server/barcodeimport.h"
#include "server/masterimport.h"
#include "server/nfefilereader.h"
#include "server/nfeimport.h"
#include "server/nfereader.h"
#include "server/tools/console.h"

#include "protocol/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstdio>

namespace server {

namespace {

// Unlike fail, prints the text without the program's name and leaves the exit status to the
// caller, for details that a summary follows.
void complain(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

// Both errors already begin with the path, so callers print them as they are, while errors of the
// import itself get the path added.
bool readWhole(const QString &path, QByteArray *bytes, QString *error)
{
    if (const QString why = protocol::fileAccessProblem(path); !why.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = file.readAll();
    return true;
}

int importMasterFiles(const ImportCommand &command, const OpenDatabase &open)
{
    if (command.arguments.size() < 2)
        return fail(QStringLiteral("import takes a kind and files: qtr-server import KIND FILE... (KIND: %1)")
                        .arg(masterKindNames().join(QStringLiteral(", "))));
    // Has no value until masterKindFromName returns true, so it must not be read before that.
    MasterKind kind;
    if (!masterKindFromName(command.arguments.first(), &kind))
        return fail(QStringLiteral("\"%1\" is not a kind of master data: %2")
                        .arg(command.arguments.first(), masterKindNames().join(QStringLiteral(", "))));
    QString error;
    auto connection = open(&error);
    if (!connection)
        return fail(error);
    // fail returns 1 and nothing sets this back to 0, so one bad file among many is enough for a
    // failing exit status.
    int status = 0;
    for (const QString &path : command.arguments.mid(1)) {
        QByteArray bytes;
        if (!readWhole(path, &bytes, &error)) {
            status = fail(error);
            continue;
        }
        MasterImportResult result;
        // There are two ways to fail: false means the import could not be carried out, while true
        // with problems means that lines of the file are at fault.
        if (!importMaster(*connection, kind, bytes, &result, &error)) {
            status = fail(QStringLiteral("%1: nothing imported: %2").arg(path, error));
            continue;
        }
        if (!result.problems.isEmpty()) {
            // Each problem is printed as path:line: reason, before the summary that gives their
            // number.
            for (const CsvProblem &p : std::as_const(result.problems))
                complain(QStringLiteral("%1:%2: %3").arg(path).arg(p.line).arg(p.reason));
            status = fail(QStringLiteral("%1: nothing imported (%2 %3)")
                              .arg(path)
                              .arg(result.problems.size())
                              .arg(result.problems.size() == 1 ? QStringLiteral("problem") : QStringLiteral("problems")));
            continue;
        }
        say(QStringLiteral("%1: %2 %3 added, %4 updated, %5 unchanged")
                .arg(path, command.arguments.first())
                .arg(result.inserted).arg(result.updated).arg(result.unchanged));
    }
    return status;
}

// Goes through the same steps as importMasterFiles, but there is no kind: the first argument is
// already a file, so one is enough.
int importBarcodeFiles(const ImportCommand &command, const OpenDatabase &open)
{
    if (command.arguments.isEmpty())
        return fail(
            QStringLiteral("import-barcodes takes CSV files: qtr-server import-barcodes FILE... (header %1)").arg(BarcodeHeader));
    QString error;
    auto connection = open(&error);
    if (!connection)
        return fail(error);
    int status = 0;
    for (const QString &path : command.arguments) {
        QByteArray bytes;
        if (!readWhole(path, &bytes, &error)) {
            status = fail(error);
            continue;
        }
        BarcodeImportResult result;
        if (!importBarcodes(*connection, bytes, &result, &error)) {
            status = fail(QStringLiteral("%1: nothing imported: %2").arg(path, error));
            continue;
        }
        if (!result.problems.isEmpty()) {
            for (const CsvProblem &p : std::as_const(result.problems))
                complain(QStringLiteral("%1:%2: %3").arg(path).arg(p.line).arg(p.reason));
            status = fail(QStringLiteral("%1: nothing imported (%2 %3)")
                              .arg(path)
                              .arg(result.problems.size())
                              .arg(result.problems.size() == 1 ? QStringLiteral("problem") : QStringLiteral("problems")));
            continue;
        }
        say(QStringLiteral("%1: bar codes %2 added, %3 updated, %4 unchanged")
                .arg(path)
                .arg(result.inserted)
                .arg(result.updated)
                .arg(result.unchanged));
    }
    return status;
}

// The root element's name, from the start of the file alone: an event is
// told from a document without reading the document.
QString rootElement(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // 4096 bytes will cut most files short, which does no harm because reading stops at the first
    // start tag. If none lies within them, the reader ends with an error and the name is empty, as
    // for a file that cannot be opened. name() leaves out a namespace prefix.
    QXmlStreamReader xml(file.read(4096));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.name().toString();
    }
    return {};
}

// Documents written between two commits.
constexpr int DocumentsPerCommit = 100;

// Looks at the folder itself, not at folders within it. Sorting by name makes repeated runs take
// the files in the same order, and the paths begin with the folder as it was given.
QStringList xmlFilesIn(const QString &folder)
{
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.xml"), QStringLiteral("*.XML")},
                                                            QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &entry : entries)
        files << entry.filePath();
    files.removeDuplicates();
    return files;
}

int importNfeFiles(const ImportCommand &command, const OpenDatabase &open)
{
    if (command.arguments.isEmpty())
        return fail(QStringLiteral("import-nfe takes files or folders: qtr-server import-nfe FILE|FOLDER..."));
    NfeImportOptions options;
    QString error;
    if (!NfeImportOptions::parseCfops(command.settings.value(QStringLiteral("nfe/cfopOperationTypes")),
                                      &options.operationTypeOfCfop, &error))
        return fail(error);
    options.warehouse = command.settings.value(QStringLiteral("nfe/warehouse"));
    options.location = command.settings.value(QStringLiteral("nfe/location"));
    options.company = command.settings.value(QStringLiteral("nfe/company"));
    // Settings left empty end the command here, before the database is opened. Six characters
    // still fit a warehouse or location, seven do not.
    if (options.warehouse.isEmpty() || options.warehouse.size() > 6 || options.location.isEmpty()
        || options.location.size() > 6 || options.company.isEmpty() || options.company.size() > 2)
        return fail(QStringLiteral("nfe/warehouse and nfe/location take 1 to 6 characters, nfe/company 1 or 2"));

    int status = 0;
    QStringList files;
    // Where to look for cancellations. The paths are absolute, so that two files of one folder,
    // however they were given, lead to a single search.
    QStringList folders;
    for (const QString &argument : command.arguments) {
        const QFileInfo info(argument);
        if (info.isDir()) {
            files << xmlFilesIn(argument);
            folders << info.absoluteFilePath();
        } else if (const QString why = protocol::fileAccessProblem(argument); !why.isEmpty()) {
            // An argument that cannot be read sets the exit status but does not stop the others.
            // It is not among the refused files counted below.
            status = fail(QStringLiteral("%1: %2").arg(argument, why));
        } else {
            files << argument;
            folders << info.absolutePath();
        }
    }
    folders.removeDuplicates();
    // The cancellation events lying in the same folders.
    QHash<QString, QString> cancelledBy;
    // Done before any document is imported, so that a cancellation counts wherever its file stands
    // in the order. It also counts when only the invoice beside it was named on the command line.
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &path : xmlFilesIn(folder)) {
            const QString root = rootElement(path);
            if (root != QLatin1String("procEventoNFe") && root != QLatin1String("evento"))
                continue;
            QByteArray bytes;
            NfeFile event;
            QString why;
            // The key is the one the event carries, and the value the file's name. If two files
            // cancel the same key, the later one's name stays.
            if (readWhole(path, &bytes, &why) && readNfeFile(bytes, &event, &why)
                && event.kind == NfeFile::Kind::Cancellation)
                cancelledBy.insert(event.eventKey, QFileInfo(path).fileName());
        }
    }

    auto connection = open(&error);
    if (!connection)
        return fail(error);
    NfeImporter importer(*connection, options);
    if (!importer.load(&error))
        return fail(error);
    int imported = 0, refused = 0, events = 0;
    // What was taken is said once it is committed.
    QStringList taken;
    // A document counts as imported only after its commit. When the commit fails, the whole batch
    // is counted as refused: 100 documents taken add 100 to refused, and each is reported by its
    // path.
    auto commitTaken = [&] {
        QString why;
        if (importer.commit(&why)) {
            for (const QString &line : std::as_const(taken))
                say(line);
            imported += int(taken.size());
        } else {
            // The path is taken back out of the line: from "a.xml: invoice 5 of branch 0001" the
            // first section is "a.xml".
            for (const QString &line : std::as_const(taken))
                complain(QStringLiteral("%1: not imported: the database failed: %2").arg(line.section(QStringLiteral(": "), 0, 0), why));
            refused += int(taken.size());
        }
        // Emptied after a failure too, or the next commit would report these documents a second
        // time.
        taken.clear();
    };
    NfeFileReader reader(files);
    NfeFileReader::Parsed parsed;
    while (reader.next(&parsed)) {
        const QString &path = parsed.path;
        const NfeFile &file = parsed.file;
        if (!parsed.ok) {
            complain(QStringLiteral("%1: refused: %2").arg(path, parsed.reason));
            ++refused;
            continue;
        }
        // Files that are not documents are only counted, since the cancellations were already
        // collected from the folders above.
        if (file.kind != NfeFile::Kind::Document) {
            ++events;
            continue;
        }
        const NfeImporter::Result r = importer.import(file.document, cancelledBy);
        switch (r.outcome) {
        // Written but not yet committed, so the line waits in taken instead of being printed.
        case NfeImporter::Outcome::Imported:
            taken << QStringLiteral("%1: invoice %2 of branch %3 to %4, %5 items, key %6")
                         .arg(path, r.entry, r.branch, r.receiving)
                         .arg(file.document.items.size())
                         .arg(file.document.key);
            break;
        case NfeImporter::Outcome::Refused:
            ++refused;
            complain(QStringLiteral("%1: refused: %2").arg(path, r.reason));
            break;
        // A database failure on one document counts as a refusal, which makes the exit status 1,
        // and the loop goes on.
        case NfeImporter::Outcome::Failed:
            ++refused;
            complain(QStringLiteral("%1: not imported: the database failed: %2").arg(path, r.reason));
            break;
        }
        if (importer.uncommitted() >= DocumentsPerCommit)
            commitTaken();
    }
    // Commits what is left of the last batch: 250 imported documents are committed at 100 and at
    // 200, and the last 50 here.
    commitTaken();
    say(QStringLiteral("%1 imported, %2 refused%3")
            .arg(imported)
            .arg(refused)
            .arg(events ? QStringLiteral(", %1 event files read for cancellations").arg(events) : QString()));
    // status carries the arguments that could not be read, so the command can fail even though the
    // line above says 0 refused.
    return refused ? 1 : status;
}

} // namespace

// To be asked before runImportCommand, which takes any name it does not know for an import of
// master data. A new command has to be added to both.
bool isImportCommand(const QString &name)
{
    return name == QLatin1String("import") || name == QLatin1String("import-nfe") || name == QLatin1String("import-barcodes");
}

int runImportCommand(const ImportCommand &command, const OpenDatabase &open)
{
    if (command.name == QLatin1String("import-nfe"))
        return importNfeFiles(command, open);
    if (command.name == QLatin1String("import-barcodes"))
        return importBarcodeFiles(command, open);
    return importMasterFiles(command, open);
}

} // namespace server
