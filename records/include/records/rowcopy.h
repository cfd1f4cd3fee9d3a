#pragma once

#include "records/export.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace records {

class RecordSet;

// Named fields copied from the row a set's reads look at (its current row,
// or its edit buffer) into the row being edited or inserted in another set,
// or in the same one. run() does what
//   to.fieldByName(name).assignFrom(from.fieldByName(name))
// does for each name in turn: the same values, the same refusals (a value
// that does not fit throws there, the fields before it written), and the
// fields found by where they were found, as Field handles are. The reads'
// row and the sets' states are looked at once per row instead of once per
// field: a confirmation copies 200,000 rows of 14 fields. Both sets must
// outlive the copy.
class QTR_RECORDS_EXPORT RowCopy
{
public:
    // Throws records::Error for a name one of the sets lacks (the source is
    // asked first), as fieldByName does.
    RowCopy(RecordSet &from, RecordSet &to, const QStringList &names);

    void run();

private:
    RecordSet *m_from;
    RecordSet *m_to;
    std::vector<std::pair<int, int>> m_fields; // (source field, target field)
};

} // namespace records
