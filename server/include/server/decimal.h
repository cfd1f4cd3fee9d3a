#pragma once

#include "records/decimal.h"

#include <QStringView>

namespace server {

// Money and quantities at rest are integers of their smallest unit, made
// from wire doubles and back by the records library's one conversion.
using records::DecimalStatus;
using records::decimalStatusText;
using records::doubleFromUnits;
using records::MaxStoredUnits;
using records::MoneyScale;
using records::QuantityScale;
using records::roundedQuotient;
using records::unitsFromDouble;

// The scale of a stored amount column (by its name, any case): 2 for the
// values (VRNOTAFISC, VRUNITITEM, VRTOTAITEM, VRDESCITEM), 3 for the
// quantities (QTITEMPROD, QTESTOQUE, QTMOVESTQ); -1 for any other column.
int storedScale(QStringView column);

} // namespace server
