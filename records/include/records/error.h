#pragma once

#include "records/export.h"

#include <QString>
#include <stdexcept>

namespace records {

// The failure every record-set operation throws: a bad field name, a value
// that does not fit its field, an operation in the wrong state, a malformed
// filter or packet. what() is UTF-8; message() gives it back as a QString.
// A failed operation leaves the set as it was before the call, except where
// the operation's comment says otherwise (a failed packet load closes it).
class QTR_RECORDS_EXPORT Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    QString message() const;
};

} // namespace records
