/*
 * Lets the user tick rows of a record set and turns the ticks into a comma-separated list of key
 * values. The incoming list decides which rows start ticked, and the same parameter is overwritten
 * only once the chooser is accepted. A missing or empty set, or a cancelled chooser, returns false
 * with the list untouched.
 */
#include "host/picklist.h"

#include "host/errors.h"
#include "data/internal/recordrowsmodel.h"
#include "host/presenter.h"

#include "records/codes.h"
#include "records/datasource.h"
#include "records/recordset.h"

#include <QApplication>
#include <QSet>
#include <QStringList>

namespace host {

namespace {
namespace texts {
const QString EmptyList = QStringLiteral("Não há registros cadastrados");
}
} // namespace

bool PickFromList(records::DataSource *source, const QString &keyField, const QString &title,
                  bool flag, QString &list)
{
    records::RecordSet *set = source ? source->dataSet() : nullptr;
    if (!set || set->isEmpty()) {
        presenter().showMessage(Presenter::Kind::Information, texts::EmptyList,
                                QApplication::activeWindow());
        return false;
    }
    const int keyIndex = set->fieldIndex(keyField);
    if (keyIndex < 0) {
        throw Failure(QStringLiteral("A lista não tem o campo %1.").arg(keyField));
    }

    const int rows = set->recordCount();
    // A blank list and records::All both mean no restriction, so flag alone decides whether every
    // row or none starts ticked.
    const bool all = list.trimmed().isEmpty() || list.trimmed() == records::All;
    QSet<QString> current;
    for (const QString &key : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
        current.insert(key.trimmed());
    QList<int> preselected;
    for (int row = 0; row < rows; ++row) {
        const QString key = set->value(row, keyIndex).toString().trimmed();
        if (all ? flag : current.contains(key))
            preselected.append(row);
    }

    internal::RecordRowsModel model(set);
    QList<int> chosen;
    if (!presenter().chooseRows(title, &model, keyIndex, preselected, &chosen,
                                QApplication::activeWindow()))
        return false;

    // Row order makes the result independent of the order of ticking: rows 4 and 1, holding B and
    // A, give "A,B".
    std::sort(chosen.begin(), chosen.end());
    QStringList keys;
    QSet<QString> seen;
    for (int row : std::as_const(chosen)) {
        if (row < 0 || row >= rows)
            continue;
        const QString key = set->value(row, keyIndex).toString().trimmed();
        if (!key.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    // Accepting with no usable key gives records::All, not an empty list.
    list = keys.isEmpty() ? records::All : keys.join(QLatin1Char(','));
    return true;
}

} // namespace host
