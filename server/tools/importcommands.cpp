#include "server/tools/importcommands.h"

#include "server/masterimport.h"
#include "server/tools/console.h"

#include "protocol/fileaccess.h"

#include <QFile>

#include <cstdio>

namespace server {

namespace {

void complain(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stderr);
}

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
    MasterKind kind;
    if (!masterKindFromName(command.arguments.first(), &kind))
        return fail(QStringLiteral("\"%1\" is not a kind of master data: %2")
                        .arg(command.arguments.first(), masterKindNames().join(QStringLiteral(", "))));
    QString error;
    auto connection = open(&error);
    if (!connection)
        return fail(error);
    int status = 0;
    for (const QString &path : command.arguments.mid(1)) {
        QByteArray bytes;
        if (!readWhole(path, &bytes, &error)) {
            status = fail(error);
            continue;
        }
        MasterImportResult result;
        if (!importMaster(*connection, kind, bytes, &result, &error)) {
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
        say(QStringLiteral("%1: %2 %3 added, %4 updated, %5 unchanged")
                .arg(path, command.arguments.first())
                .arg(result.inserted).arg(result.updated).arg(result.unchanged));
    }
    return status;
}

} // namespace

bool isImportCommand(const QString &name)
{
    return name == QLatin1String("import");
}

int runImportCommand(const ImportCommand &command, const OpenDatabase &open)
{
    return importMasterFiles(command, open);
}

} // namespace server
