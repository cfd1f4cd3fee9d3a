/*
 * Computes and verifies the check digits of product codes and of 44-digit access keys. Both
 * weighted sums run from the rightmost digit, and the validators recompute the digit from
 * everything before it and compare. parseAccessKey cuts up a key only after it has passed that
 * test, and makeAccessKey joins the parts in the same order.
 */
#include "records/checkdigits.h"

namespace records {

namespace {

// Only ASCII digits pass, because digitAt subtracts '0' and would give nonsense for digits of
// other scripts. Empty text is refused.
bool allDigits(QStringView text)
{
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return !text.isEmpty();
}

// The caller must already have checked the text with allDigits and the index against its size.
int digitAt(QStringView text, qsizetype i)
{
    return text[i].unicode() - u'0';
}

// The width is a minimum: a longer value is not cut, so callers must limit the range first.
QString zeroPadded(qint64 value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

int gtinCheckDigit(QStringView digits)
{
    if (!allDigits(digits))
        return -1;
    int sum = 0;
    bool triple = true; // the digit next to the check digit weighs 3
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += digitAt(digits, i) * (triple ? 3 : 1);
        triple = !triple;
    }
    // For "1234567" the sum is 21+6+15+4+9+2+3 = 60. 10 - 0 would be 10, and the outer remainder
    // turns it into 0, making "12345670" valid.
    return (10 - sum % 10) % 10;
}

bool isValidGtin(QStringView code)
{
    const qsizetype n = code.size();
    if ((n != 8 && n != 12 && n != 13 && n != 14) || !allDigits(code))
        return false;
    // A code of zeros sums to 0 and would match its own check digit, so it is refused separately.
    bool anyNonZero = false;
    for (QChar c : code)
        anyNonZero = anyNonZero || c != u'0';
    return anyNonZero && gtinCheckDigit(code.first(n - 1)) == digitAt(code, n - 1);
}

QString normalizedGtin(QStringView code)
{
    if (!isValidGtin(code))
        return {};
    // Weights are counted from the right, so leading zeros leave the check digit valid and codes
    // of different lengths become comparable.
    return QString(14 - code.size(), u'0') + code.toString();
}

int modulo11Digit(QStringView digits)
{
    if (!allDigits(digits))
        return -1;
    int sum = 0, weight = 2;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        sum += digitAt(digits, i) * weight;
        // Weights run from 2 to 9 and start again. For "123" the sum is 3*2 + 2*3 + 1*4 = 16, the
        // remainder is 5 and the digit is 6.
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int digit = 11 - sum % 11;
    // Remainders 0 and 1 give 11 and 10, which do not fit one digit and become 0.
    return digit >= 10 ? 0 : digit;
}

int accessKeyCheckDigit(QStringView first43)
{
    return first43.size() == AccessKey::Length - 1 ? modulo11Digit(first43) : -1;
}

bool isValidAccessKey(QStringView key)
{
    return key.size() == AccessKey::Length && allDigits(key)
           && accessKeyCheckDigit(key.first(AccessKey::Length - 1)) == digitAt(key, AccessKey::Length - 1);
}

std::optional<AccessKey> parseAccessKey(QStringView key)
{
    if (!isValidAccessKey(key))
        return std::nullopt;
    AccessKey k;
    // These offsets must stay in step with the order and widths used in makeAccessKey.
    k.stateCode = key.sliced(0, 2).toString();
    k.yearMonth = key.sliced(2, 4).toString();
    k.cnpj = key.sliced(6, 14).toString();
    k.model = key.sliced(20, 2).toString();
    k.seriesText = key.sliced(22, 3).toString();
    k.numberText = key.sliced(25, 9).toString();
    k.emission = key.sliced(34, 1).toString();
    k.randomCode = key.sliced(35, 8).toString();
    k.checkDigit = digitAt(key, 43);
    k.series = k.seriesText.toInt();
    // Nine digits are at most 999999999, which fits an int.
    k.number = k.numberText.toInt();
    return k;
}

QString makeAccessKey(QStringView stateCode, QStringView yearMonth, QStringView cnpj, QStringView model, int series,
                      int number, int emission, int randomCode)
{
    if (stateCode.size() != 2 || !allDigits(stateCode) || yearMonth.size() != 4 || !allDigits(yearMonth)
        || cnpj.size() != 14 || !allDigits(cnpj) || model.size() != 2 || !allDigits(model))
        return {};
    // These limits keep each number within its padded width, so the head has exactly 43 digits and
    // accessKeyCheckDigit cannot return -1 below.
    if (series < 0 || series > 999 || number < 0 || number > 999999999 || emission < 1 || emission > 9 || randomCode < 0
        || randomCode > 99999999)
        return {};
    QString head;
    head.reserve(AccessKey::Length);
    head += stateCode;
    head += yearMonth;
    head += cnpj;
    head += model;
    head += zeroPadded(series, 3);
    head += zeroPadded(number, 9);
    head += QString::number(emission);
    head += zeroPadded(randomCode, 8);
    return head + QString::number(accessKeyCheckDigit(head));
}

} // namespace records
