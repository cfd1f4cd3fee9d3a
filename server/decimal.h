#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace server {

// Money and quantities at rest are exact decimals held as integers of their
// smallest unit: values in hundredths, quantities in thousandths, the
// decimals their display formats show ("#,##0.00", "#,##0.000"). They are
// stored, summed and compared as integers; a double exists only on the wire,
// and the functions below are the one place where the two meet.
inline constexpr int MoneyScale = 2;
inline constexpr int QuantityScale = 3;

// At most 15 digits, so every stored value becomes a double and back
// unchanged (a double holds 15 significant decimal digits exactly).
inline constexpr qint64 MaxStoredUnits = 999'999'999'999'999;

enum class DecimalStatus { Ok, NotFinite, OutOfRange };

// A wire double as units of 10^-scale (scale 0 to 3): rounded to the scale
// half away from zero, judged on the double's exact binary value, as the
// display formats round it (2.675 is 2.67499999... and gives 267 at scale 2;
// 0.125 is exact and gives 13); -0 gives 0. NotFinite for NaN and the
// infinities, OutOfRange when the rounded value has more than 15 digits;
// *units is then left alone.
DecimalStatus unitsFromDouble(double value, int scale, qint64 *units);

// Units of 10^-scale as the nearest double, for a packet.
double doubleFromUnits(qint64 units, int scale);

// Why a value was refused, for a message ("is not a finite number", ...).
QString decimalStatusText(DecimalStatus status);

// numerator / denominator rounded half away from zero; denominator > 0 and
// no overflow in numerator + denominator / 2.
qint64 roundedQuotient(qint64 numerator, qint64 denominator);

// The scale of a stored amount column (by its name, any case): 2 for the
// values (VRNOTAFISC, VRUNITITEM, VRTOTAITEM, VRDESCITEM), 3 for the
// quantities (QTITEMPROD, QTESTOQUE, QTMOVESTQ); -1 for any other column.
int storedScale(QStringView column);

} // namespace server
