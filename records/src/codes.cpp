#include "records/codes.h"

#include <initializer_list>
#include <utility>

namespace records {

namespace {

qsizetype quotesIn(const QString &value)
{
    return value.count(QLatin1Char('\''));
}

void appendQuoted(QString &out, const QString &value, qsizetype quotes)
{
    out += QLatin1Char('\'');
    if (quotes == 0) {
        out += value;
    } else {
        for (const QChar c : value) {
            if (c == QLatin1Char('\''))
                out += QLatin1Char('\'');
            out += c;
        }
    }
    out += QLatin1Char('\'');
}

// "F1 = Q(v1) AND F2 = Q(v2) ...", given the text before each value. Key
// filters are built at every move of a list that follows another: one
// allocation each, a value without quotes copied whole.
QString keyFilter(std::initializer_list<std::pair<QLatin1String, const QString *>> parts)
{
    qsizetype size = 0;
    qsizetype quotes[3] = {};
    qsizetype k = 0;
    for (const auto &[before, value] : parts) {
        quotes[k] = quotesIn(*value);
        size += before.size() + value->size() + quotes[k] + 2;
        ++k;
    }
    QString out;
    out.reserve(size);
    k = 0;
    for (const auto &[before, value] : parts) {
        out += before;
        appendQuoted(out, *value, quotes[k++]);
    }
    return out;
}

} // namespace

QString quoted(const QString &value)
{
    const qsizetype quotes = quotesIn(value);
    QString out;
    out.reserve(value.size() + quotes + 2);
    appendQuoted(out, value, quotes);
    return out;
}

QString invoiceKeyFilter(const QString &branch, const QString &entry)
{
    return keyFilter({{QLatin1String("CDFILIAL = "), &branch},
                      {QLatin1String(" AND NRLANCTONF = "), &entry}});
}

QString itemKeyFilter(const QString &branch, const QString &entry, const QString &sequence)
{
    return keyFilter({{QLatin1String("CDFILIAL = "), &branch},
                      {QLatin1String(" AND NRLANCTONF = "), &entry},
                      {QLatin1String(" AND NRSEQITPROD = "), &sequence}});
}

} // namespace records
