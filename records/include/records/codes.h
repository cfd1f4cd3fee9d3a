#pragma once

#include "records/export.h"

#include <QString>

namespace records {

// One-letter codes, compared exactly and case-sensitively. A value outside
// these falls to the "any other value" rule of whoever reads it.

// Marker IDMARCADO of the invoice list.
namespace marker {
inline const QString Marked = QStringLiteral("S");     // to be sent by the next confirmation
inline const QString NotMarked = QStringLiteral("N");
inline const QString Generated = QStringLiteral("G");  // entry generated: locked
} // namespace marker

// STATUS of the invoice list.
namespace invoiceStatus {
inline const QString Generated = QStringLiteral("O");
inline const QString IrregularStock = QStringLiteral("I");
inline const QString SeriesNotRegistered = QStringLiteral("S");
inline const QString ItemWithoutProfile = QStringLiteral("X");
} // namespace invoiceStatus

// STATUS of the item list.
namespace itemStatus {
inline const QString Generated = QStringLiteral("O");
inline const QString NoValidProfile = QStringLiteral("V");
} // namespace itemStatus

// DSERRO of a refused invoice that would make stock irregular; any other
// DSERRO is the code of a series to register.
inline const QString IrregularStockError = QStringLiteral("IrreEsto");

// "All" wherever a filter value may be one value or everything.
inline const QString All = QStringLiteral("T");

// Q(v): v between single quotes, each single quote inside doubled.
QTR_RECORDS_EXPORT QString quoted(const QString &value);
// CDFILIAL = Q(branch) AND NRLANCTONF = Q(entry)
QTR_RECORDS_EXPORT QString invoiceKeyFilter(const QString &branch, const QString &entry);
// invoiceKeyFilter(...) AND NRSEQITPROD = Q(sequence)
QTR_RECORDS_EXPORT QString itemKeyFilter(const QString &branch, const QString &entry,
                                         const QString &sequence);

} // namespace records
