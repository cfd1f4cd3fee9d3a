#include "records/recordset.h"

#include "recordset_p.h"

#include <algorithm>

namespace records {

void RecordSetPrivate::compileFilter()
{
    if (compiled && compiledText == filterText)
        return;
    // A key filter with new values takes the place of the one of its shape:
    // the current one or the one before it (a list may switch between an
    // invoice's key and an item's).
    if (compiled && compiled->rebind(filterText)) {
        compiledText = filterText;
        return;
    }
    if (previousCompiled && previousCompiled->rebind(filterText)) {
        std::swap(compiled, previousCompiled);
        compiledText = filterText;
        return;
    }
    std::unique_ptr<internal::Filter> next =
        internal::Filter::compile(filterText, layout.fields, names);
    previousCompiled = std::move(compiled);
    compiled = std::move(next);
    compiledText = filterText;
}

internal::KeyIndex &RecordSetPrivate::indexFor(const std::vector<int> &fields)
{
    for (const auto &index : indexes) {
        if (index->fields() == fields)
            return *index;
    }
    auto index = std::make_unique<internal::KeyIndex>(fields);
    index->build(table, order);
    indexes.push_back(std::move(index));
    return *indexes.back();
}

void RecordSetPrivate::applyFilter()
{
    shown.clear();
    // An empty filter shows every row: the set's own order serves as is.
    filterActive = !compiled->matchesAll();
    if (!filterActive)
        return;
    if (const internal::FilterKey *key = compiled->key()) {
        // An index on some of the key's fields narrows the rows as well as
        // one on all of them would, once the rest is checked on each: one
        // key more (an item's sequence after its invoice) builds no index
        // over every row for the few rows it selects.
        for (const auto &index : indexes) {
            if (index->fields() == key->fields) {
                const internal::KeyIndex::Rows rows = index->find(key->fields, key->values);
                shown.borrow(rows.data, rows.size, rows.first);
                return;
            }
        }
        for (const auto &index : indexes) {
            const std::vector<int> &part = index->fields();
            if (part.size() >= key->fields.size()
                || !std::includes(key->fields.begin(), key->fields.end(), part.begin(), part.end()))
                continue;
            for (const RowId row : index->find(key->fields, key->values)) {
                if (compiled->matches(table, row))
                    shown.pushBack(row);
            }
            return;
        }
        const internal::KeyIndex::Rows rows = indexFor(key->fields).find(key->fields, key->values);
        shown.borrow(rows.data, rows.size, rows.first);
        return;
    }
    for (const RowId row : order) {
        if (compiled->matches(table, row))
            shown.pushBack(row);
    }
}

void RecordSetPrivate::setFilterOff()
{
    const bool had = hasCurrent();
    // The first row shown, the usual current one after a switch, is known
    // without reading the rows shown.
    const RowId row = !had ? 0 : (filterActive && current == 0 ? shown.front() : currentRowId());
    filterActive = false;
    shown.clear();
    const int n = shownCount();
    if (had)
        current = positionIn(order, row);
    else
        current = n > 0 ? 0 : -1;
    eof = bof = n == 0;
}

void RecordSet::setFilter(const QString &text)
{
    if (text == d->filterText)
        return;
    if (!d->filtered) {
        d->filterText = text;
        return;
    }
    if (isOpen())
        d->postPending();
    d->place();
    d->filterText = text;
    try {
        d->compileFilter();
    } catch (const Error &) {
        d->filtered = false;
        if (isOpen() && d->filterActive) {
            d->setFilterOff();
            d->notifyRefresh();
            d->notifyCurrentRowChanged();
        }
        throw;
    }
    if (!isOpen())
        return;
    d->applyFilter();
    const int n = d->shownCount();
    d->current = n > 0 ? 0 : -1;
    d->eof = d->bof = n == 0;
    d->notifyRefresh();
    d->moved();
}

QString RecordSet::filter() const
{
    return d->filterText;
}

void RecordSet::setFiltered(bool on)
{
    if (on == d->filtered)
        return;
    if (isOpen())
        d->postPending();
    d->place();
    if (!on) {
        d->filtered = false;
        if (!isOpen())
            return;
        d->setFilterOff();
        d->notifyRefresh();
        d->moved();
        return;
    }
    d->compileFilter(); // a failure leaves the filter off
    d->filtered = true;
    if (!isOpen())
        return;
    d->applyFilter();
    const int n = d->shownCount();
    d->current = n > 0 ? 0 : -1;
    d->eof = d->bof = n == 0;
    d->notifyRefresh();
    d->moved();
}

bool RecordSet::filtered() const
{
    return d->filtered;
}

} // namespace records
