#include "records/decimal.h"

#include <cmath>
#include <iterator>

namespace records {

namespace {

constexpr double powersOfTen[] = {1.0, 10.0, 100.0, 1000.0};

} // namespace

DecimalStatus unitsFromDouble(double value, int scale, qint64 *units)
{
    Q_ASSERT(scale >= 0 && scale < int(std::size(powersOfTen)));
    if (!std::isfinite(value))
        return DecimalStatus::NotFinite;
    const double p = powersOfTen[scale];
    const double magnitude = std::fabs(value);
    // The product magnitude * p is rounded, so 2.675 * 100 gives 267.5 while
    // the exact product is below it. fma() gives the sign of the exact
    // difference to a candidate, which is all the rounding needs.
    const double product = magnitude * p;
    if (!(product < 1e15))
        return DecimalStatus::OutOfRange;    // the exact product is above MaxStoredUnits + 0.5
    double n = std::floor(product);          // below 2^52: n + 0.5 and n + 1 are exact
    if (std::fma(magnitude, p, -n) < 0)
        n -= 1;
    else if (std::fma(magnitude, p, -(n + 1)) >= 0)
        n += 1;
    if (std::fma(magnitude, p, -(n + 0.5)) >= 0)
        n += 1;                              // half or more: away from zero
    const qint64 rounded = qint64(n);
    if (rounded > MaxStoredUnits)
        return DecimalStatus::OutOfRange;
    *units = value < 0 ? -rounded : rounded;
    return DecimalStatus::Ok;
}

double doubleFromUnits(qint64 units, int scale)
{
    Q_ASSERT(scale >= 0 && scale < int(std::size(powersOfTen)));
    // One correctly rounded division of two exact doubles: the nearest double
    // to the decimal (|units| < 2^53).
    return double(units) / powersOfTen[scale];
}

QString decimalStatusText(DecimalStatus status)
{
    switch (status) {
    case DecimalStatus::Ok:
        break;
    case DecimalStatus::NotFinite:
        return QStringLiteral("is not a finite number");
    case DecimalStatus::OutOfRange:
        return QStringLiteral("has more than 15 digits at its scale");
    }
    return QString();
}

qint64 roundedQuotient(qint64 numerator, qint64 denominator)
{
    Q_ASSERT(denominator > 0);
    const qint64 half = denominator / 2;
    // Integer division truncates towards zero; adding half the divisor first
    // (an exact half when the divisor is even) rounds half away from zero.
    return numerator >= 0 ? (numerator + half) / denominator : -((-numerator + half) / denominator);
}

} // namespace records
