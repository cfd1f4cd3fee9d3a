#pragma once

#include "host/export.h"

#include <QString>

namespace records {
class DataSource;
}

namespace host {

// Lets the clerk check several rows of the data source's set and writes
// their keys into `list`.
//
// The list's form: the chosen rows' values of `keyField`, blanks around each
// removed, in the set's row order, each once, joined by commas with no
// blanks ("01,05,07"). Confirming with nothing checked writes "T" (all).
// Cancelling leaves `list` as it was. Rows whose key is in the list as it
// stands start checked; "T" checks none, unless `flag` is true, which checks
// every row when the list is "T" (or empty).
//
// The set is read, never moved (no afterScroll). When the set is missing,
// closed or empty the clerk is told "Não há registros cadastrados" and the
// list is left as it was. Throws host::Failure, leaving the list as it was,
// when the set has no field `keyField`.
// Returns true when the clerk confirmed.
QTR_HOST_EXPORT bool PickFromList(records::DataSource *source, const QString &keyField,
                                  const QString &title, bool flag, QString &list);

} // namespace host
