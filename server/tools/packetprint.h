#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>

namespace server {

// Readable forms of answers for the command-line client. Date-time cells
// show as ISO dates (OLE days at the wire), floats with their decimals.

// A packet as an aligned text table under a title, with its row count; a
// packet that cannot be decoded shows why. Given the packet's layout name,
// floats show in its display formats (the current locale's separators) and
// refusal rows get a REASON column in words.
QString packetTable(const QString &title, const QByteArray &packet, const QString &layoutName = QString());

// The packet as CSV (RFC 4180): a header of the field names, then one line
// per row; numbers with a point and the decimals of their display format
// (none for a float without one that holds a whole number), dates as ISO
// dates. An undecodable packet gives nothing and *error.
QString packetCsv(const QByteArray &packet, const QString &layoutName, QString *error);

// {"fields": [{"name", "kind", "size"}...], "rows": [[...]...]}; dates as
// "yyyy-MM-dd" texts. An undecodable packet gives {"error": "..."}.
QJsonValue packetJson(const QByteArray &packet);

// Any answer value: packets as above, dates as texts, arrays element-wise.
QJsonValue valueJson(const QVariant &value);
QString valueText(const QVariant &value);

} // namespace server
