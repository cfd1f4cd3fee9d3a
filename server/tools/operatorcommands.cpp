/*
 * Runs one operator command from its words to its exit status. A changing command has its
 * arguments checked first, then its secret read if it needs one, then the database opened, and
 * last a single change made through OperatorStore or OperatorAdmin. The listing leaves this path
 * early, as it takes no name and changes nothing.
 */
#include "server/tools/operatorcommands.h"

#include "server/operatoradmin.h"
#include "server/operatorpolicy.h"
#include "server/operatorstore.h"
#include "server/tools/console.h"
#include "server/tools/secretinput.h"

namespace server {

namespace {

// A name added here also needs its own branch in runOperatorCommand; without one, done stays false
// there and the command ends as a failure with no words.
const QStringList commandNames{QStringLiteral("add-operator"),     QStringLiteral("operators"),
                               QStringLiteral("disable-operator"), QStringLiteral("enable-operator"),
                               QStringLiteral("remove-operator"),  QStringLiteral("change-secret"),
                               QStringLiteral("set-branches"),     QStringLiteral("set-rights")};

// The secret is checked against the minimum length only once it has been read, so *error tells of
// the first step that failed.
bool newSecret(const OperatorCommand &command, const QString &name, QString *secret, QString *error)
{
    return readNewSecret(command.secretFile, QStringLiteral("Secret for %1: ").arg(name), secret, error)
           && acceptableSecret(*secret, command.minSecretLength, error);
}

int listOperators(DbConnection &connection)
{
    QList<OperatorAdmin::Entry> operators;
    QString error;
    if (!OperatorAdmin(connection).list(&operators, &error))
        return fail(error);
    // The starting widths are the lengths of the headings NAME and BRANCHES, so short values
    // cannot make a column narrower than its heading.
    qsizetype width = 4, branchesWidth = 8;
    for (const OperatorAdmin::Entry &e : std::as_const(operators)) {
        width = std::max(width, e.name.size());
        branchesWidth = std::max(branchesWidth, e.branches.join(u',').size());
    }
    // The rights beyond the branches last, so that a line without any ends
    // with its branches.
    say(QStringLiteral("NAME").leftJustified(width) + QStringLiteral("  STATE     ")
        + QStringLiteral("BRANCHES").leftJustified(branchesWidth) + QStringLiteral("  RIGHTS"));
    for (const OperatorAdmin::Entry &e : std::as_const(operators)) {
        QString line = e.name.leftJustified(width) + QStringLiteral("  ")
                       + (e.active ? QStringLiteral("enabled ") : QStringLiteral("disabled")) + QStringLiteral("  ")
                       + e.branches.join(u',');
        // The 12 is two spaces, the eight letters of the state and two more spaces. With the
        // smallest widths the line is padded to 4 + 12 + 8 = 24 characters, where the heading's
        // RIGHTS part begins.
        if (e.reverses)
            line = line.leftJustified(width + 12 + branchesWidth) + QStringLiteral("  reversal");
        say(line);
    }
    return 0;
}

} // namespace

bool isOperatorCommand(const QString &name)
{
    return commandNames.contains(name);
}

int runOperatorCommand(const OperatorCommand &command, const OpenDatabase &open)
{
    const QString &what = command.name;
    QString error;
    if (what == QLatin1String("operators")) {
        if (!command.arguments.isEmpty())
            return fail(QStringLiteral("operators takes no arguments"));
        auto connection = open(&error);
        return connection ? listOperators(*connection) : fail(error);
    }

    if (command.arguments.size() != 1)
        return fail(QStringLiteral("%1 takes the operator's name: qtr-server %1 NAME").arg(what));
    const QString name = command.arguments.first();
    if (!validOperatorName(name, &error))
        return fail(error);
    const bool needsBranches = what == QLatin1String("add-operator") || what == QLatin1String("set-branches");
    // Empty pieces are dropped: "1,,2," gives 1 and 2, and a lone comma gives an empty list, which
    // the next check refuses. Spaces around a code are kept as part of it.
    const QStringList branches = command.branches.split(u',', Qt::SkipEmptyParts);
    if (needsBranches && branches.isEmpty())
        return fail(QStringLiteral("%1 needs --branches (codes joined by commas)").arg(what));
    bool reversal = false;
    if (what == QLatin1String("set-rights")) {
        // Only the exact words pass, so leaving the option out is refused instead of being read as
        // "no" and taking the right away.
        if (command.reversal != QLatin1String("yes") && command.reversal != QLatin1String("no"))
            return fail(QStringLiteral("set-rights needs --reversal yes or --reversal no"));
        reversal = command.reversal == QLatin1String("yes");
    }
    QString secret;
    const bool needsSecret = what == QLatin1String("add-operator") || what == QLatin1String("change-secret");
    // Read after the checks above, so nobody is asked for a secret for a command that its own
    // words already rule out.
    if (needsSecret && !newSecret(command, name, &secret, &error))
        return fail(error);

    auto connection = open(&error);
    if (!connection)
        return fail(error);
    OperatorAdmin admin(*connection);
    bool done = false;
    QString said;
    if (what == QLatin1String("add-operator")) {
        done = OperatorStore(*connection).setOperator(name, secret, branches, command.pbkdf2Iterations, &error);
        // The text is made ready whatever the outcome, here and in the branches below; it is
        // printed only after done has been checked.
        said = QStringLiteral("operator %1 stored with branches %2").arg(name, branches.join(u','));
        // Logged only once the store has succeeded, with the name and branches but not the secret.
        if (done)
            qCInfo(lcAudit).noquote() << "operator" << name << "stored with branches" << branches.join(u',');
    } else if (what == QLatin1String("change-secret")) {
        done = admin.changeSecret(name, secret, command.pbkdf2Iterations, &error);
        said = QStringLiteral("operator %1: secret changed").arg(name);
    } else if (what == QLatin1String("set-branches")) {
        done = admin.setBranches(name, branches, &error);
        said = QStringLiteral("operator %1: branches set to %2").arg(name, branches.join(u','));
    } else if (what == QLatin1String("disable-operator") || what == QLatin1String("enable-operator")) {
        const bool enable = what == QLatin1String("enable-operator");
        done = admin.setActive(name, enable, &error);
        said = QStringLiteral("operator %1 %2").arg(name, enable ? QStringLiteral("enabled") : QStringLiteral("disabled"));
    } else if (what == QLatin1String("set-rights")) {
        done = admin.setReversalRight(name, reversal, &error);
        said = QStringLiteral("operator %1: %2 reverse receipts")
                   .arg(name, reversal ? QStringLiteral("may") : QStringLiteral("may not"));
    } else if (what == QLatin1String("remove-operator")) {
        done = admin.remove(name, &error);
        said = QStringLiteral("operator %1 removed").arg(name);
    }
    // Comes before the outcome is looked at, so the variable is overwritten after a refused change
    // just as after a stored one.
    secret.fill(QChar(u'\0'));
    if (!done)
        return fail(error);
    say(said);
    return 0;
}

} // namespace server
