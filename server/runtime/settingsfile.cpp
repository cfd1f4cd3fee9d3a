/*
 * Checks a settings file line by line, so that the first bad line is reported by its number. It
 * keeps the current section, joins it with each name into a key and looks that up among the known
 * ones. Values are not judged, and an empty file passes.
 */
#include "runtime/settingsfile.h"

#include <QFile>
#include <QStringDecoder>

namespace server {

bool checkSettingsFile(const QString &path, const QSet<QString> &known, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the settings file %1: %2").arg(path, file.errorString());
        return false;
    }
    QString section;
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray bytes = file.readLine();
        ++number;
        auto fail = [&](const QString &why) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(number).arg(why);
            return false;
        };
        // Stateless, so a character cut off at a line's end is an error in that line and is not
        // carried over.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString line = utf8(bytes);
        if (utf8.hasError())
            return fail(QStringLiteral("not UTF-8 text"));
        if (number == 1 && line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The size test refuses "[]", which names no section.
            if (!line.endsWith(u']') || line.size() < 3)
                return fail(QStringLiteral("\"%1\" is not a [section]").arg(line.left(80)));
            section = line.mid(1, line.size() - 2).trimmed();
            // QSettings gives keys under [General] without a prefix, so they are looked up bare
            // here as well.
            if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Also refuses "=value", where the name is missing.
        if (equals <= 0)
            return fail(QStringLiteral("\"%1\" is neither a setting (name=value), a [section] nor a comment")
                            .arg(line.left(80)));
        const QString name = line.left(equals).trimmed();
        // Under [limits], "maxFrameBytes = 4096" becomes "limits/maxFrameBytes"; upper and lower
        // case must match.
        const QString key = section.isEmpty() ? name : section + u'/' + name;
        if (!known.contains(key))
            return fail(QStringLiteral("unknown setting %1").arg(key.left(80)));
    }
    return true;
}

} // namespace server
