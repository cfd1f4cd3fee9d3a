#include "records/codes.h"

namespace records {

QString quoted(const QString &value)
{
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('\'');
    for (const QChar c : value) {
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    out += QLatin1Char('\'');
    return out;
}

QString invoiceKeyFilter(const QString &branch, const QString &entry)
{
    return QStringLiteral("CDFILIAL = ") + quoted(branch) + QStringLiteral(" AND NRLANCTONF = ")
        + quoted(entry);
}

QString itemKeyFilter(const QString &branch, const QString &entry, const QString &sequence)
{
    return invoiceKeyFilter(branch, entry) + QStringLiteral(" AND NRSEQITPROD = ")
        + quoted(sequence);
}

} // namespace records
