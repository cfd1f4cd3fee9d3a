#pragma once

#include "records/export.h"

#include <QString>
#include <QtGlobal>

#include <compare>
#include <optional>

namespace records {

// Money and quantities are exact decimals held as integers of their smallest
// unit: values in hundredths (cents), quantities in thousandths, the
// decimals their display formats show ("#,##0.00", "#,##0.000"). They are
// summed and compared as integers; a double exists only on the wire, and the
// functions below are the one place where the two meet, on the server, in
// its migrations and demo data, and in the client's sums alike.
inline constexpr int MoneyScale = 2;
inline constexpr int QuantityScale = 3;

// At most 15 digits, so every value becomes a double and back unchanged (a
// double holds 15 significant decimal digits exactly).
inline constexpr qint64 MaxStoredUnits = 999'999'999'999'999;

enum class DecimalStatus { Ok, NotFinite, OutOfRange };

// A wire double as units of 10^-scale (scale 0 to 3): rounded to the scale
// half away from zero, judged on the double's exact binary value, as the
// display formats round it (0.015 is 0.01499999... and gives 1 at scale 2,
// as "#,##0.00" shows it "0,01"; 0.125 is exact and gives 13); -0 gives 0.
// NotFinite for NaN and the infinities, OutOfRange when the rounded value
// has more than 15 digits; *units is then left alone.
QTR_RECORDS_EXPORT DecimalStatus unitsFromDouble(double value, int scale, qint64 *units);

// Units of 10^-scale as the nearest double, for a packet.
QTR_RECORDS_EXPORT double doubleFromUnits(qint64 units, int scale);

// Why a value was refused, for a message ("is not a finite number", ...).
QTR_RECORDS_EXPORT QString decimalStatusText(DecimalStatus status);

// numerator / denominator rounded half away from zero; denominator > 0 and
// no overflow in numerator + denominator / 2.
QTR_RECORDS_EXPORT qint64 roundedQuotient(qint64 numerator, qint64 denominator);

// An exact amount of units of 10^-Scale: Money (cents) or Quantity
// (thousandths).
template <int Scale>
class Decimal
{
public:
    static constexpr int scale = Scale;

    constexpr Decimal() = default;
    static constexpr Decimal fromUnits(qint64 units) { return Decimal(units); }
    // The wire double rounded by unitsFromDouble(); nothing for NaN, the
    // infinities and more than 15 digits.
    static std::optional<Decimal> fromDouble(double value)
    {
        qint64 units = 0;
        if (unitsFromDouble(value, Scale, &units) != DecimalStatus::Ok)
            return std::nullopt;
        return Decimal(units);
    }

    constexpr qint64 units() const { return m_units; }
    double toDouble() const { return doubleFromUnits(m_units, Scale); }

    constexpr Decimal &operator+=(Decimal other)
    {
        m_units += other.m_units;
        return *this;
    }
    constexpr Decimal &operator-=(Decimal other)
    {
        m_units -= other.m_units;
        return *this;
    }
    friend constexpr Decimal operator+(Decimal a, Decimal b) { return a += b; }
    friend constexpr Decimal operator-(Decimal a, Decimal b) { return a -= b; }
    friend constexpr auto operator<=>(Decimal a, Decimal b) = default;

private:
    constexpr explicit Decimal(qint64 units) : m_units(units) {}
    qint64 m_units = 0;
};

using Money = Decimal<MoneyScale>;
using Quantity = Decimal<QuantityScale>;

} // namespace records
