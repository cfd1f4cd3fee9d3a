#include "server/fiscalcodes.h"

namespace server {

namespace {

bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !text.isEmpty();
}

} // namespace

int modulo11Digit(QStringView digits)
{
    int sum = 0, weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int digit = 11 - sum % 11;
    return digit >= 10 ? 0 : digit;
}

QString normalizedCnpj(QStringView text)
{
    QString digits;
    for (QChar c : text) {
        if (c == u'.' || c == u'/' || c == u'-')
            continue;
        digits += c;
    }
    if (digits.size() != 14 || !allDigits(digits))
        return {};
    const QStringView d(digits);
    if (modulo11Digit(d.first(12)) != d[12].unicode() - u'0' || modulo11Digit(d.first(13)) != d[13].unicode() - u'0')
        return {};
    return digits;
}

bool isValidAccessKey(QStringView key)
{
    return key.size() == 44 && allDigits(key) && modulo11Digit(key.first(43)) == key[43].unicode() - u'0';
}

} // namespace server
