#pragma once

#include "host/export.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <initializer_list>

namespace records {
class RecordSet;
}

namespace host {

// The answer of a remote method that returns an array (RemoteObject::call),
// checked for its shape before anything is taken from it, so that an answer
// of another form changes nothing.
class QTR_HOST_EXPORT MethodAnswer
{
public:
    // `answer` must be an array of at least `size` elements, and the elements
    // at `packets` must be data packets. Otherwise throws host::Failure
    // naming `method` and what is wrong.
    MethodAnswer(const QString &method, const QVariant &answer, int size,
                 std::initializer_list<int> packets);

    int size() const { return int(m_elements.size()); }
    // Element `index`; null outside the array.
    QVariant at(int index) const;

    // Loads the packet at `index` (one of the checked packets) into `set`,
    // through RecordSet::loadPacket. A packet the set refuses throws
    // host::Failure: "Os dados <what> recebidos do servidor de aplicação são
    // inválidos: <reason>", and the set is left closed. A failure of a
    // handler the load runs (afterScroll, a state change) travels on as
    // itself.
    void load(int index, records::RecordSet &set, const QString &what) const;

    // The day of a date value of an answer (at any depth of its arrays);
    // invalid when `value` is not a date or no day.
    static QDate dateOf(const QVariant &value);
    // The date and time of such a value, a wall-clock time in UTC as
    // records::fromOleDate gives it; invalid when `value` is not a date.
    static QDateTime dateTimeOf(const QVariant &value);

private:
    QString m_method;
    QVariantList m_elements;
};

} // namespace host
