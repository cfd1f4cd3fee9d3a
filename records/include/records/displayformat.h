#pragma once

#include "records/export.h"

#include <QLocale>
#include <QString>

namespace records {

// A float as a field's display format shows it ("#,##0.00" and the like,
// as FieldDef::displayFormat holds), separators from `locale`; an empty
// pattern gives the general form. For readers of packets outside a record
// set, such as the command-line client.
QTR_RECORDS_EXPORT QString formatDisplayNumber(double value, const QString &pattern,
                                               const QLocale &locale = QLocale());

} // namespace records
