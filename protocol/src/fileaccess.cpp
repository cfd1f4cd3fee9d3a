/*
 * Finds out whether this process may use a path and words the reason when it may not. The checks
 * begin with stat(), which tells a missing path from one that cannot be reached, and go on to a
 * permission test with the effective user and groups. A refusal is turned into text naming the
 * owner, the mode and the user this program runs as. The reasons travel through errno, so it has
 * to be read before another system call can overwrite it.
 */
#include "protocol/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protocol {

namespace {

QString userName(uid_t uid)
{
    // An id without an entry in the user database is shown as its number, so the message still
    // tells something.
    if (const passwd *entry = getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    if (const group *entry = getgrgid(gid))
        return QString::fromLocal8Bit(entry->gr_name);
    return QString::number(gid);
}

// As the kernel will judge an open by this process: by its effective user
// and groups (access() alone asks for the real ones).
bool mayUse(const QByteArray &path, int mode)
{
    return ::faccessat(AT_FDCWD, path.constData(), mode, AT_EACCESS) == 0;
}

// The innermost folder on the way to `path` that this process may not
// search (enter); empty when there is none.
QString barringFolder(const QString &path)
{
    // The last part of the path is left out, since only the folders on the way matter: for
    // /srv/data/a.txt the loop tests / and /srv, and the test after it /srv/data.
    const QString absolute = QFileInfo(path).absolutePath();
    QString walked = QStringLiteral("/");
    for (const QString &part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        const QByteArray here = QFile::encodeName(walked);
        if (!mayUse(here, X_OK) && errno == EACCES)
            return walked;
        walked = QDir(walked).filePath(part);
    }
    const QByteArray last = QFile::encodeName(walked);
    if (!mayUse(last, X_OK) && errno == EACCES)
        return walked;
    return QString();
}

QString denied(const QString &what)
{
    const QString owner = ownerAndMode(what);
    // When the path cannot even be looked at, the text goes without owner and mode.
    if (owner.isEmpty())
        return QStringLiteral("permission denied (this program runs as %1)").arg(processUserName());
    return QStringLiteral("permission denied: %1 is %2 and this program runs as %3")
        .arg(what, owner, processUserName());
}

} // namespace

QString ownerAndMode(const QString &path)
{
    struct stat info{};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    // The mask keeps the permission, set-id and sticky bits and drops the file type; a plain
    // rw-r----- file shows as 0640.
    return QStringLiteral("%1:%2 %3")
        .arg(userName(info.st_uid), groupName(info.st_gid))
        .arg(int(info.st_mode & 07777), 4, 8, QLatin1Char('0'));
}

QString processUserName()
{
    return userName(::geteuid());
}

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

bool fileAccessDenied(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info{};
    // A missing file is not a denial; only a folder on the way that bars the search counts here.
    if (::stat(name.constData(), &info) != 0)
        return errno == EACCES;
    return !S_ISDIR(info.st_mode) && !mayUse(name, R_OK) && (errno == EACCES || errno == EPERM);
}

namespace {

// Why `path`, a file or (with `folder`) a folder, cannot be used for `mode`;
// empty when it can.
QString accessProblem(const QString &path, bool folder, int mode)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info{};
    if (::stat(name.constData(), &info) != 0) {
        // Kept at once, because barringFolder() makes system calls of its own that change errno.
        const int why = errno;
        if (why == EACCES) {
            const QString barring = barringFolder(path);
            return denied(barring.isEmpty() ? QFileInfo(path).absolutePath() : barring);
        }
        if (why == ENOENT || why == ENOTDIR)
            return folder ? QStringLiteral("no such folder") : QStringLiteral("no such file");
        return QString::fromLocal8Bit(std::strerror(why));
    }
    // The kind is compared before the permissions, so a folder given as a file is named as such,
    // whatever its mode.
    if (bool(S_ISDIR(info.st_mode)) != folder)
        return folder ? QStringLiteral("not a folder") : QStringLiteral("a folder, not a file");
    if (!mayUse(name, mode)) {
        const int why = errno;
        if (why == EACCES || why == EPERM)
            return denied(path);
        if (why == EROFS)
            return QStringLiteral("on a read-only file system");
        return QString::fromLocal8Bit(std::strerror(why));
    }
    return QString();
}

} // namespace

QString fileAccessProblem(const QString &path, bool write)
{
    // Writing asks for reading as well, so a write-only file is reported as denied.
    return accessProblem(path, false, write ? R_OK | W_OK : R_OK);
}

QString folderAccessProblem(const QString &path)
{
    // Adding or removing entries in a folder takes both write and search permission.
    return accessProblem(path, true, W_OK | X_OK);
}

} // namespace protocol
