/*
 * Writes text in the local 8-bit encoding, flushing standard output after each line so that a pipe
 * shows it at once.
 */
#include "server/tools/console.h"

#include <QCoreApplication>

#include <cstdio>

namespace server {

void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

int fail(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), text)), stderr);
    return 1;
}

} // namespace server
