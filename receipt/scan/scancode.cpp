/*
 * Sorts one line of text into a shape without consulting the fetched lists. A quantity before a
 * star is split off first, then the rest is tested from the narrowest shape to the widest, and the
 * first match ends the parse.
 */
#include "receipt/scan/scancode.h"

#include "records/checkdigits.h"

namespace {

bool allDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        // Only ASCII digits pass; QChar::isDigit would also accept those of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

ScanCode ScanCode::parse(const QString &text)
{
    ScanCode scan;
    QString rest = text.trimmed();
    const qsizetype star = rest.indexOf(QLatin1Char('*'));
    // A star in first place, or after anything but digits, is no multiplier: the text stays whole
    // and ends as Text.
    if (star > 0 && allDigits(QStringView(rest).left(star))) {
        scan.hasMultiplier = true;
        // More than 9 digits would not fit; they are refused as too many.
        const QStringView count = QStringView(rest).left(star);
        const qint64 n = count.size() > 9 ? qint64(maxMultiplier) + 1 : count.toLongLong();
        rest = rest.mid(star + 1).trimmed();
        if (n < 1 || n > maxMultiplier) {
            scan.shape = Shape::BadMultiplier;
            scan.code = rest;
            return scan;
        }
        scan.multiplier = int(n);
    }
    scan.code = rest;
    if (rest.isEmpty()) {
        scan.shape = Shape::Empty;
        return scan;
    }
    if (!allDigits(rest)) {
        scan.shape = Shape::Text;
        return scan;
    }
    // Tested by length first, so a misread key is reported as such and not looked up as a number.
    if (rest.size() == records::AccessKey::Length) {
        if (const auto key = records::parseAccessKey(rest)) {
            scan.shape = Shape::AccessKey;
            scan.series = key->series;
            scan.number = key->number;
        } else {
            scan.shape = Shape::BadAccessKey;
        }
        return scan;
    }
    if (records::isValidGtin(rest)) {
        scan.shape = Shape::Gtin;
        scan.gtin14 = records::normalizedGtin(rest);
        return scan;
    }
    scan.shape = Shape::Digits;
    return scan;
}
