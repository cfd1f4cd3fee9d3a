#include "server/fiscalcodes.h"

#include "records/checkdigits.h"

namespace server {

QString normalizedCnpj(QStringView text)
{
    QString digits;
    for (QChar c : text) {
        if (c == u'.' || c == u'/' || c == u'-')
            continue;
        digits += c;
    }
    if (digits.size() != 14)
        return {};
    const QStringView d(digits);
    // modulo11Digit() is -1 for anything but digits, so a letter fails here.
    if (records::modulo11Digit(d.first(12)) != d[12].unicode() - u'0'
        || records::modulo11Digit(d.first(13)) != d[13].unicode() - u'0')
        return {};
    return digits;
}

} // namespace server
