/*
 * Obtains a secret as one line of bytes from a file or from standard input. Both paths end in the
 * same decoding step, so the length limit, the UTF-8 check and the stripping of line ends apply
 * alike. Confirmation of a new secret is layered on top and takes its reader as a function, so the
 * comparison does not depend on where the text comes from.
 */
#include "server/tools/secretinput.h"

#include "protocol/fileaccess.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace server {

namespace {

// Counts bytes, not characters. Both readers accept one byte more, so that an overlong line can be
// told from one that just fits.
constexpr qsizetype MaxLineBytes = 4096;

QString stripLineEnd(QString line)
{
    // A loop, because a CRLF ending takes two rounds.
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// The secret as the line holds it, refused when it is not UTF-8 (the bytes a
// login could never send would become U+FFFD, alike for any of them) or
// longer than the line read (what is cut off could not be presented).
bool decodeLine(const QByteArray &bytes, bool cut, QString *secret, QString *error)
{
    if (cut) {
        *error = QStringLiteral("the secret is too long: its line has more than %1 bytes").arg(MaxLineBytes);
        return false;
    }
    // Stateless makes a sequence broken off at the end count as an error instead of being kept for
    // a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's result is lazy: converting it to QString does the work, so hasError() means
    // something only after this line.
    const QString text = utf8(bytes);
    if (utf8.hasError()) {
        *error = QStringLiteral("the secret is not UTF-8 text: a login could not present it");
        return false;
    }
    *secret = stripLineEnd(text);
    return true;
}

} // namespace

bool readSecret(const QString &file, const QString &prompt, QString *secret, QString *error)
{
    if (!file.isEmpty()) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) {
            const QString why = protocol::fileAccessProblem(file);
            *error = QStringLiteral("cannot read the secret file %1: %2").arg(file, why.isEmpty() ? f.errorString() : why);
            return false;
        }
        const QByteArray line = f.readLine(MaxLineBytes + 1);
        // 4096 bytes plus a newline also make 4097 but are complete, hence the look at the last
        // byte.
        const bool cut = line.size() > MaxLineBytes && !line.endsWith('\n');
        return decodeLine(line, cut, secret, error);
    }
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards anything typed before echo went off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    int c = 0;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n' && line.size() <= size_t(MaxLineBytes))
        line.push_back(char(c));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the line is ended here.
        std::fputc('\n', stderr);
    }
    // A bare Enter is not this case: c is then a newline, and an empty secret is returned with
    // true.
    if (line.empty() && c == EOF) {
        *error = QStringLiteral("no secret given (standard input is empty)");
        return false;
    }
    return decodeLine(QByteArray::fromStdString(line), line.size() > size_t(MaxLineBytes), secret, error);
}

bool confirmedSecret(const SecretReader &read, const QString &prompt, QString *secret, QString *error)
{
    QString first, second;
    if (!read(prompt, &first, error))
        return false;
    if (!read(QStringLiteral("Again: "), &second, error)) {
        first.fill(QChar(u'\0'));
        return false;
    }
    const bool same = first == second;
    second.fill(QChar(u'\0'));
    if (!same) {
        first.fill(QChar(u'\0'));
        *error = QStringLiteral("the two secrets typed differ; nothing was changed");
        return false;
    }
    *secret = first;
    return true;
}

bool readNewSecret(const QString &file, const QString &prompt, QString *secret, QString *error)
{
    // A second read from a pipe would take the next line or meet the end of input.
    if (!file.isEmpty() || isatty(STDIN_FILENO) != 1)
        return readSecret(file, prompt, secret, error);
    return confirmedSecret(
        [](const QString &asked, QString *typed, QString *why) { return readSecret(QString(), asked, typed, why); },
        prompt, secret, error);
}

} // namespace server
