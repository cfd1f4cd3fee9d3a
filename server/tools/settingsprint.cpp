/*
 * Builds INI text in one pass over the setting definitions, starting a section whenever the part
 * of the key before the slash changes. Values are looked up by full key, so a map entry without a
 * definition is not printed. Definitions of one section must be adjacent, or its header would
 * appear twice.
 */
#include "server/tools/settingsprint.h"

#include "server/settings.h"

namespace server {

namespace {

// Quoted when QSettings would otherwise read the value differently: a list
// at a comma, a comment at a semicolon, blanks trimmed at either end.
QString iniValue(const QString &value)
{
    static const QString special = QStringLiteral(",;\"\\=#");
    bool quote = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    // Control characters such as a tab or line feed force quotes too.
    for (const QChar c : value)
        quote = quote || special.contains(c) || c.unicode() < 0x20;
    if (!quote)
        return value;
    QString out = QStringLiteral("\"");
    for (const QChar c : value) {
        // Inside quotes these two need a backslash: a"b becomes "a\"b".
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

} // namespace

QString settingsIni(const QMap<QString, QString> &values)
{
    QString out;
    QString section;
    for (const SettingDef &def : settingDefs()) {
        // Only the first slash splits: a/b/c is name b/c in section a.
        const qsizetype slash = def.key.indexOf(u'/');
        const QString group = def.key.left(slash);
        const QString name = def.key.mid(slash + 1);
        if (group != section) {
            out += (section.isEmpty() ? QString() : QStringLiteral("\n")) + u'[' + group + QStringLiteral("]\n");
            section = group;
        }
        const QString value = values.value(def.key);
        if (def.kind == SettingDef::Kind::Secret) {
            // The three-argument arg() replaces all markers at once, so a %1 inside a description
            // stays as it is.
            out += QStringLiteral("; %1: %2; a secret: %3, never printed\n")
                       .arg(name, def.description, value.isEmpty() ? QStringLiteral("unset") : QStringLiteral("set"));
            continue;
        }
        out += QStringLiteral("; %1 (default \"%2\"; --%3)\n").arg(def.description, def.defaultValue, commandLineOption(def.key));
        out += name + u'=' + iniValue(value) + u'\n';
    }
    return out;
}

} // namespace server
