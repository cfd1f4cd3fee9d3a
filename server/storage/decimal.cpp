/*
 * Finds the scale of a stored number by its column name, ignoring case, in a short fixed table.
 * "qtestoque" gives QuantityScale; a name not in the table gives -1, which callers must test for
 * before scaling.
 */
#include "server/decimal.h"

#include <QLatin1String>

namespace server {

int storedScale(QStringView column)
{
    static const struct
    {
        QLatin1String name;
        int scale;
    } columns[] = {
        {QLatin1String("VRNOTAFISC"), MoneyScale}, {QLatin1String("VRUNITITEM"), MoneyScale},
        {QLatin1String("VRTOTAITEM"), MoneyScale}, {QLatin1String("VRDESCITEM"), MoneyScale},
        {QLatin1String("QTITEMPROD"), QuantityScale}, {QLatin1String("QTESTOQUE"), QuantityScale},
        {QLatin1String("QTMOVESTQ"), QuantityScale},
    };
    for (const auto &c : columns) {
        if (column.compare(c.name, Qt::CaseInsensitive) == 0)
            return c.scale;
    }
    return -1;
}

} // namespace server
