#include "records/recordset.h"

#include "records/datasource.h"
#include "internal/numberformat.h"
#include "internal/utf8.h"
#include "internal/valuetext.h"
#include "records/mask.h"
#include "recordset_p.h"

#include <algorithm>
#include <array>

namespace records {

// ---------------------------------------------------------------- shape

void RecordSetPrivate::applyLayout(const Layout &next)
{
    std::vector<int> orderFields;
    QHash<QString, int> nextNames;
    for (qsizetype i = 0; i < next.fields.size(); ++i) {
        const QString upper = fieldNameKey(next.fields.at(i).name);
        if (upper.isEmpty())
            throw Error(QStringLiteral("%1: field %2 has no name.").arg(setName()).arg(i + 1));
        if (nextNames.contains(upper))
            throw Error(QStringLiteral("%1: field %2 is declared twice.").arg(setName(), upper));
        nextNames.insert(upper, int(i));
    }
    for (const QString &name : next.indexFieldNames) {
        const auto found = nextNames.constFind(fieldNameKey(name.trimmed()));
        if (found == nextNames.constEnd())
            throw Error(QStringLiteral("%1: index field %2 is not a field of the set.")
                            .arg(setName(), name));
        orderFields.push_back(found.value());
    }

    std::vector<QString> nextMasks(size_t(next.fields.size()));
    for (qsizetype i = 0; i < next.fields.size(); ++i) {
        const auto old = names.constFind(fieldNameKey(next.fields.at(i).name));
        if (old != names.constEnd() && size_t(old.value()) < masks.size())
            nextMasks[size_t(i)] = masks[size_t(old.value())];
    }

    layout = next;
    names = std::move(nextNames);
    masks = std::move(nextMasks);
    table = internal::Table(layout.fields);
    rowOrder.table = &table;
    rowOrder.fields = std::move(orderFields);
    order.clear();
    unplacedFrom = npos;
    shown.clear();
    indexes.clear();
    compiled.reset();
    previousCompiled.reset();
    compiledText.clear();
}

QString RecordSetPrivate::setName() const
{
    if (!q->objectName().isEmpty())
        return q->objectName();
    return layout.name.isEmpty() ? QStringLiteral("record set") : layout.name;
}

void RecordSetPrivate::noSuchField(int field) const
{
    throw Error(QStringLiteral("%1: there is no field number %2.").arg(setName()).arg(field));
}

int RecordSetPrivate::positionIn(const std::vector<RowId> &rows, RowId row) const
{
    if (&rows == &order && orderIsIdentity)
        return row < order.size() ? int(row) : -1;
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [this](RowId a, RowId b) { return rowOrder.less(a, b); });
    if (at == rows.end() || *at != row)
        return -1;
    return int(at - rows.begin());
}

int RecordSetPrivate::positionIn(const internal::ShownRows &rows, RowId row) const
{
    const auto at = std::lower_bound(rows.begin(), rows.end(), row,
                                     [this](RowId a, RowId b) { return rowOrder.less(a, b); });
    if (at == rows.end() || *at != row)
        return -1;
    return int(at - rows.begin());
}

// ---------------------------------------------------------------- reading

RecordSetPrivate::CellView RecordSetPrivate::shownCell(int shownRow, int field) const
{
    if (state == RecordSet::State::Inactive || shownRow < 0 || shownRow >= shownCount()
        || field < 0 || field >= layout.fields.size())
        return {};
    const bool fromPending = state == RecordSet::State::Edit && shownRow == current;
    return cellAt(shownRowId(shownRow), fromPending, field);
}

QString RecordSetPrivate::readAsString(int field) const
{
    const CellView cell = readCell(field);
    if (cell.null)
        return {};
    switch (def(field).kind) {
    case FieldKind::Text: return cell.text.toString();
    case FieldKind::Float: return internal::generalNumberText(cell.number);
    case FieldKind::DateTime: return internal::dateTimeText(fromOleDate(cell.number));
    }
    return {};
}

double RecordSetPrivate::readAsFloat(int field) const
{
    const CellView cell = readCell(field);
    if (cell.null)
        return 0;
    if (def(field).kind != FieldKind::Text)
        return cell.number;
    const QString text = cell.text.toString();
    if (text.trimmed().isEmpty())
        return 0;
    const std::optional<double> number = internal::parseNumber(text);
    if (!number)
        throw Error(QStringLiteral("%1: the value \"%2\" of field %3 is not a number.")
                        .arg(setName(), text, def(field).name));
    return *number;
}

double RecordSetPrivate::readAsOleDate(int field) const
{
    const CellView cell = readCell(field);
    if (cell.null)
        return 0;
    if (def(field).kind != FieldKind::Text)
        return cell.number;
    const QString text = cell.text.toString();
    if (text.trimmed().isEmpty())
        return 0;
    const QDateTime value = internal::parseDateTime(text);
    if (!value.isValid())
        throw Error(QStringLiteral("%1: the value \"%2\" of field %3 is not a date.")
                        .arg(setName(), text, def(field).name));
    return toOleDate(value);
}

QVariant RecordSetPrivate::valueOf(int field, const CellView &cell) const
{
    if (cell.null)
        return {};
    switch (def(field).kind) {
    case FieldKind::Text: return cell.text.toString();
    case FieldKind::Float: return cell.number;
    case FieldKind::DateTime: return fromOleDate(cell.number);
    }
    return {};
}

QString RecordSetPrivate::displayOf(int field, const CellView &cell) const
{
    if (cell.null)
        return {};
    const FieldDef &d = def(field);
    switch (d.kind) {
    case FieldKind::Text: {
        const QString raw = cell.text.toString();
        const QString &mask = masks[size_t(field)];
        return mask.isEmpty() ? raw : formatThroughMask(mask, raw);
    }
    case FieldKind::Float: return internal::formatNumber(cell.number, d.displayFormat);
    case FieldKind::DateTime: return internal::dateTimeText(fromOleDate(cell.number));
    }
    return {};
}

// ---------------------------------------------------------------- writing

void RecordSetPrivate::notEditing(int field) const
{
    throw Error(QStringLiteral("%1: field %2 can only be changed while editing or inserting a row.")
                    .arg(setName(), def(field).name));
}

void RecordSetPrivate::storeText(int field, const QString &value)
{
    const FieldDef &d = def(field);
    if (d.size > 0 && value.size() > d.size)
        throw Error(QStringLiteral("%1: the value \"%2\" has %3 characters; field %4 holds at most %5.")
                        .arg(setName(), value)
                        .arg(value.size())
                        .arg(d.name)
                        .arg(d.size));
    QByteArray utf8 = value.toUtf8();
    if (utf8.size() > internal::TextColumn::MaxTextBytes)
        throw Error(QStringLiteral("%1: the value for field %2 is too long.").arg(setName(), d.name));
    PendingCell &cell = pending[size_t(field)];
    cell.null = false;
    cell.setText(utf8.constData(), utf8.size());
    cell.number = 0;
}

void RecordSetPrivate::storeNull(int field)
{
    pending[size_t(field)].reset();
}

void RecordSetPrivate::writeAsString(int field, const QString &value)
{
    requireEditing(field);
    const FieldDef &d = def(field);
    switch (d.kind) {
    case FieldKind::Text:
        storeText(field, value);
        return;
    case FieldKind::Float: {
        if (value.trimmed().isEmpty()) {
            storeNull(field);
            return;
        }
        const std::optional<double> number = internal::parseNumber(value);
        if (!number)
            throw Error(QStringLiteral("%1: \"%2\" is not a number for field %3.")
                            .arg(setName(), value, d.name));
        storeNumber(field, *number);
        return;
    }
    case FieldKind::DateTime: {
        if (value.trimmed().isEmpty()) {
            storeNull(field);
            return;
        }
        const QDateTime date = internal::parseDateTime(value);
        if (!date.isValid())
            throw Error(QStringLiteral("%1: \"%2\" is not a date for field %3.")
                            .arg(setName(), value, d.name));
        storeNumber(field, toOleDate(date));
        return;
    }
    }
}

void RecordSetPrivate::writeAsFloat(int field, double value)
{
    requireEditing(field);
    if (def(field).kind == FieldKind::Text)
        storeText(field, internal::generalNumberText(value));
    else
        storeNumber(field, value);
}

void RecordSetPrivate::writeAsOleDate(int field, double value)
{
    requireEditing(field);
    if (def(field).kind == FieldKind::Text)
        storeText(field, internal::dateTimeText(fromOleDate(value)));
    else
        storeNumber(field, value);
}

void RecordSetPrivate::writeValue(int field, const QVariant &value)
{
    requireEditing(field);
    if (value.isNull() || !value.isValid()) {
        storeNull(field);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        writeAsString(field, value.toString());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        writeAsFloat(field, value.toDouble());
        return;
    case QMetaType::QDateTime:
        writeAsOleDate(field, toOleDate(value.toDateTime()));
        return;
    case QMetaType::QDate:
        writeAsOleDate(field, toOleDate(value.toDate()));
        return;
    case QMetaType::QChar:
    case QMetaType::QByteArray:
        writeAsString(field, value.toString());
        return;
    default:
        throw Error(QStringLiteral("%1: a value of type %2 cannot be stored in field %3.")
                        .arg(setName(), QString::fromLatin1(value.typeName()), def(field).name));
    }
}

// ---------------------------------------------------------------- lifecycle

void RecordSetPrivate::requireOpen(const char *operation) const
{
    if (state == RecordSet::State::Inactive)
        throw Error(QStringLiteral("%1: %2 needs an open set.").arg(setName(), QLatin1String(operation)));
}

void RecordSetPrivate::requireWritable(const char *operation) const
{
    if (readOnly)
        throw Error(QStringLiteral("%1: the set is read-only; %2 is not allowed.")
                        .arg(setName(), QLatin1String(operation)));
}

void RecordSetPrivate::resetPending()
{
    pending.resize(size_t(layout.fields.size()));
    for (PendingCell &cell : pending)
        cell.reset();
}

void RecordSetPrivate::discardPending()
{
    pending.clear();
    if (state == RecordSet::State::Edit || state == RecordSet::State::Insert)
        state = RecordSet::State::Browse;
}

void RecordSetPrivate::dropRows()
{
    table = internal::Table(layout.fields);
    rowOrder.table = &table;
    order.clear();
    order.shrink_to_fit();
    orderIsIdentity = true;
    unplacedFrom = npos;
    shown.clear();
    shown.shrinkToFit();
    indexes.clear();
    filterActive = false;
    current = -1;
    eof = true;
    bof = true;
}

void RecordSetPrivate::openWith(internal::Table loaded)
{
    table = std::move(loaded);
    rowOrder.table = &table;
    order.resize(table.rowCount());
    for (RowId i = 0; i < table.rowCount(); ++i)
        order[i] = i;
    orderIsIdentity = rowOrder.fields.empty();
    unplacedFrom = npos;
    if (!orderIsIdentity)
        std::sort(order.begin(), order.end(),
                  [this](RowId a, RowId b) { return rowOrder.less(a, b); });
    indexes.clear();
    shown.clear();
    filterActive = false;
    state = RecordSet::State::Browse;
    if (filtered) {
        try {
            compileFilter();
            applyFilter();
        } catch (const Error &) {
            // Compiled against this layout when it was switched on; a layout
            // changed since then can only switch it off.
            filtered = false;
            filterActive = false;
        }
    }
    const int n = shownCount();
    current = n > 0 ? 0 : -1;
    eof = bof = n == 0;

    notifyRefresh();
    notifyCurrentRowChanged();
    setState(RecordSet::State::Browse);
    if (n > 0)
        runAfterScroll();
}

// ---------------------------------------------------------------- editing

void RecordSetPrivate::postPending()
{
    if (state == RecordSet::State::Edit)
        storeEdit();
    else if (state == RecordSet::State::Insert)
        storeInsert();
}

void RecordSetPrivate::removeFromIndexes(RowId row, const std::vector<int> *changed)
{
    shown.own(); // the rows shown may be an index's, which is about to change
    for (const auto &index : indexes) {
        const bool affected = !changed
            || std::any_of(changed->begin(), changed->end(), [&](int f) { return index->covers(f); });
        if (affected)
            index->remove(rowOrder, row);
    }
}

void RecordSetPrivate::addToIndexes(RowId row, const std::vector<int> *changed)
{
    shown.own();
    for (const auto &index : indexes) {
        const bool affected = !changed
            || std::any_of(changed->begin(), changed->end(), [&](int f) { return index->covers(f); });
        if (affected)
            index->add(rowOrder, row);
    }
}

namespace {

bool sameCell(const RecordSetPrivate::CellView &stored, const PendingCell &next, bool text)
{
    if (stored.null != next.null)
        return false;
    if (stored.null)
        return true;
    if (text)
        return stored.text.size == next.size
            && (next.size == 0 || std::memcmp(stored.text.data, next.textData(), size_t(next.size)) == 0);
    return std::memcmp(&stored.number, &next.number, sizeof(double)) == 0;
}

void writeCell(internal::Table &table, RowId row, int field, const PendingCell &cell)
{
    if (table.isText(field)) {
        if (cell.null)
            table.text(field).setNull(row);
        else
            table.text(field).set(row, cell.textData(), cell.size);
    } else if (cell.null) {
        table.number(field).setNull(row);
    } else {
        table.number(field).set(row, cell.number);
    }
}

} // namespace

void RecordSetPrivate::storeEdit()
{
    place();
    const RowId row = currentRowId();
    const int before = current;
    std::vector<int> &changed = changedFields; // kept: an edit allocates nothing
    changed.clear();
    for (int f = 0; f < table.fieldCount(); ++f) {
        if (!sameCell(cellAt(row, false, f), pending[size_t(f)], table.isText(f)))
            changed.push_back(f);
    }
    const bool reorder = std::any_of(changed.begin(), changed.end(), [&](int f) {
        return std::find(rowOrder.fields.begin(), rowOrder.fields.end(), f) != rowOrder.fields.end();
    });

    if (!changed.empty()) {
        // Out of every structure ordered or keyed by the old values first.
        if (reorder) {
            order.erase(order.begin() + positionIn(order, row));
            orderIsIdentity = false;
            if (filterActive) {
                const int at = positionIn(shown, row);
                if (at >= 0)
                    shown.eraseAt(size_t(at));
            }
        }
        // A row moved in the order leaves and rejoins every index.
        const std::vector<int> *indexFields = reorder ? nullptr : &changed;
        removeFromIndexes(row, indexFields);
        for (const int f : changed)
            writeCell(table, row, f, pending[size_t(f)]);
        addToIndexes(row, indexFields);
        if (reorder) {
            const auto less = [this](RowId a, RowId b) { return rowOrder.less(a, b); };
            order.insert(std::lower_bound(order.begin(), order.end(), row, less), row);
        }
    }

    const bool passes = !filterActive || compiled->matches(table, row);
    if (filterActive && !changed.empty()) {
        const int at = positionIn(shown, row);
        if (passes && at < 0) {
            const auto less = [this](RowId a, RowId b) { return rowOrder.less(a, b); };
            shown.insertSorted(row, less);
        } else if (!passes && at >= 0) {
            shown.eraseAt(size_t(at));
        }
    }
    state = RecordSet::State::Browse;

    if (passes) {
        current = shownPosition(row);
        if (reorder) {
            notifyRefresh();
            notifyCurrentRowChanged();
        } else {
            notifyRowChanged(current);
        }
    } else {
        // The row left the rows shown: the one after it, or the one before
        // when it was the last, becomes current.
        const int n = shownCount();
        current = n == 0 ? -1 : std::min(before, n - 1);
        eof = bof = n == 0;
        notifyRefresh();
        notifyCurrentRowChanged();
    }
    setState(RecordSet::State::Browse);
}

namespace {

// Sorts rows by one text field whose texts all fit in 7 bytes of plain
// (no 4-byte) UTF-8, as RowOrder::less would: byte order, shorter first,
// then the row. Each row's text becomes one integer (its bytes from the top,
// its length at the bottom). The rows come in ascending order (they wait in
// arrival order), so a stable sort of the integers alone keeps equal texts
// by row: a radix sort, a pass per byte that differs between the rows
// (an item sequence has two). False, with nothing changed, when a text does
// not fit.
bool sortByShortText(std::vector<RowId>::iterator first, std::vector<RowId>::iterator last,
                     const internal::TextColumn &column)
{
    struct Keyed
    {
        quint64 key;
        RowId row;
    };
    const size_t n = size_t(last - first);
    std::vector<Keyed> keyed;
    keyed.reserve(n);
    bool ascending = true;
    for (auto it = first; it != last; ++it) {
        const internal::TextRef text = column.get(*it);
        if (text.size > 7)
            return false;
        quint64 key = 0;
        for (qsizetype i = 0; i < text.size; ++i) {
            const auto byte = static_cast<unsigned char>(text.data[i]);
            if (byte >= 0xf0)
                return false; // a 4-byte sequence: UTF-16 order differs
            key |= quint64(byte) << (56 - 8 * i);
        }
        ascending = ascending && (keyed.empty() || keyed.back().row < *it);
        keyed.push_back({key | quint64(text.size), *it});
    }
    if (n < 2) {
        // nothing to order
    } else if (!ascending) {
        std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
            return a.key != b.key ? a.key < b.key : a.row < b.row;
        });
    } else {
        // Counts of every byte position at once; a position where all rows
        // agree needs no pass.
        std::vector<std::array<size_t, 256>> counts(8);
        for (auto &c : counts)
            c.fill(0);
        for (const Keyed &k : keyed) {
            for (int b = 0; b < 8; ++b)
                ++counts[size_t(b)][(k.key >> (8 * b)) & 0xff];
        }
        std::vector<Keyed> other(n);
        for (int b = 0; b < 8; ++b) {
            std::array<size_t, 256> &c = counts[size_t(b)];
            if (c[(keyed.front().key >> (8 * b)) & 0xff] == n)
                continue;
            size_t at = 0;
            for (size_t &slot : c) {
                const size_t count = slot;
                slot = at;
                at += count;
            }
            for (const Keyed &k : keyed)
                other[c[(k.key >> (8 * b)) & 0xff]++] = k;
            keyed.swap(other);
        }
    }
    for (const Keyed &k : keyed)
        *first++ = k.row;
    return true;
}

} // namespace

void RecordSetPrivate::place()
{
    if (unplacedFrom == npos)
        return;
    const bool had = current >= 0 && size_t(current) < order.size();
    const RowId row = had ? order[size_t(current)] : 0;
    const auto less = [this](RowId a, RowId b) { return rowOrder.less(a, b); };
    const auto middle = order.begin() + std::ptrdiff_t(unplacedFrom);
    const bool oneText = rowOrder.fields.size() == 1 && table.isText(rowOrder.fields.front());
    bool sorted = false;
    if (oneText && middle - order.begin() <= order.end() - middle) {
        // Fewer rows placed than waiting (the first rows of a fill): they are
        // older than every waiting row, so in row order they join the waiting
        // ones for one sort of all, with no merge after it.
        const std::vector<RowId> placed(order.begin(), middle);
        std::sort(order.begin(), middle);
        sorted = sortByShortText(order.begin(), order.end(), table.text(rowOrder.fields.front()));
        if (!sorted)
            std::copy(placed.begin(), placed.end(), order.begin());
    }
    if (!sorted) {
        if (!oneText || !sortByShortText(middle, order.end(), table.text(rowOrder.fields.front())))
            std::sort(middle, order.end(), less);
        if (middle != order.begin())
            std::inplace_merge(order.begin(), middle, order.end(), less);
    }
    unplacedFrom = npos;
    if (had)
        current = positionIn(order, row);
}

void RecordSetPrivate::storeInsert()
{
    const RowId row = table.rowCount();
    try {
        for (int f = 0; f < table.fieldCount(); ++f) {
            const PendingCell &cell = pending[size_t(f)];
            if (table.isText(f)) {
                if (cell.null)
                    table.text(f).appendNull();
                else
                    table.text(f).append(cell.textData(), cell.size);
            } else if (cell.null) {
                table.number(f).appendNull();
            } else {
                table.number(f).append(cell.number);
            }
        }
    } catch (const Error &) {
        table.dropUncommitted(); // a text the column cannot take: no row is left half made
        throw;
    }
    table.commitAppendedRow();
    addToIndexes(row, nullptr);
    const auto less = [this](RowId a, RowId b) { return rowOrder.less(a, b); };
    // Nothing watches the set and nothing reads its order before place():
    // the row waits at the end, unsorted, as the current row. Only rows
    // that belong at the end are appended when the order is in place.
    const bool atEnd = order.empty() || (unplacedFrom == npos && less(order.back(), row));
    if (!atEnd && !filterActive && sources.isEmpty() && readOverride == -1) {
        if (unplacedFrom == npos)
            unplacedFrom = order.size();
        order.push_back(row);
        orderIsIdentity = false;
        state = RecordSet::State::Browse;
        current = int(order.size()) - 1;
        eof = bof = false;
        setState(RecordSet::State::Browse);
        return;
    }
    place();
    if (order.empty() || less(order.back(), row)) {
        order.push_back(row);
        orderIsIdentity = orderIsIdentity && row == order.size() - 1;
    } else {
        order.insert(std::lower_bound(order.begin(), order.end(), row, less), row);
        orderIsIdentity = false;
    }

    const bool passes = !filterActive || compiled->matches(table, row);
    if (filterActive && passes)
        shown.insertSorted(row, less);
    state = RecordSet::State::Browse;

    const int n = shownCount();
    if (passes)
        current = shownPosition(row);
    else
        current = n == 0 ? -1 : std::clamp(current, 0, n - 1);
    eof = bof = n == 0;
    notifyRefresh();
    notifyCurrentRowChanged();
    setState(RecordSet::State::Browse);
}

// ---------------------------------------------------------------- notifications

void RecordSetPrivate::setState(RecordSet::State next)
{
    state = next;
    if (suspended > 0) {
        stateChangedWhileSuspended = true;
        return;
    }
    const QList<QPointer<DataSource>> targets = sources;
    for (const QPointer<DataSource> &source : targets) {
        if (source)
            source->notifyStateChange();
    }
}

void RecordSetPrivate::notifyRefresh()
{
    if (suspended > 0)
        return;
    const QList<QPointer<DataSource>> targets = sources;
    for (const QPointer<DataSource> &source : targets) {
        if (source)
            source->notifyRefresh();
    }
}

void RecordSetPrivate::notifyRowChanged(int shownRow)
{
    if (suspended > 0)
        return;
    const QList<QPointer<DataSource>> targets = sources;
    for (const QPointer<DataSource> &source : targets) {
        if (source)
            source->notifyRowChanged(shownRow);
    }
}

void RecordSetPrivate::notifyCurrentRowChanged()
{
    if (suspended > 0)
        return;
    const int row = q->currentRow();
    const QList<QPointer<DataSource>> targets = sources;
    for (const QPointer<DataSource> &source : targets) {
        if (source)
            source->notifyCurrentRowChanged(row);
    }
}

void RecordSetPrivate::runAfterScroll()
{
    if (q->afterScroll)
        q->afterScroll(*q);
}

void RecordSetPrivate::moved()
{
    notifyCurrentRowChanged();
    runAfterScroll();
}

// ================================================================ RecordSet

RecordSet::RecordSet(const Layout &layout, QObject *parent)
    : QObject(parent), d(std::make_unique<RecordSetPrivate>(this))
{
    setObjectName(layout.name);
    d->applyLayout(layout);
}

RecordSet::RecordSet(QObject *parent) : QObject(parent), d(std::make_unique<RecordSetPrivate>(this))
{
    d->applyLayout(Layout());
}

RecordSet::~RecordSet()
{
    releaseForDestruction();
}

void RecordSet::releaseForDestruction()
{
    // Views must not read a set that is going away.
    const QList<QPointer<DataSource>> targets = d->sources;
    d->sources.clear();
    d->state = State::Inactive;
    d->dropRows();
    for (const QPointer<DataSource> &source : targets) {
        if (source)
            source->setDataSet(nullptr);
    }
}

void RecordSet::setLayout(const Layout &layout)
{
    if (isOpen())
        throw Error(QStringLiteral("%1: the fields can only be changed while the set is closed.")
                        .arg(d->setName()));
    d->applyLayout(layout);
    if (d->filtered) {
        try {
            d->compileFilter();
        } catch (const Error &) {
            d->filtered = false;
        }
    }
    d->notifyRefresh();
}

const Layout &RecordSet::layout() const
{
    return d->layout;
}

int RecordSet::fieldCount() const
{
    return int(d->layout.fields.size());
}

int RecordSet::fieldIndex(const QString &name) const
{
    // Names are mostly given as declared: look them up before normalising.
    const auto exact = d->names.constFind(name);
    if (exact != d->names.constEnd())
        return exact.value();
    return d->names.value(fieldNameKey(name.trimmed()), -1);
}

Field RecordSet::fieldByName(const QString &name)
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw Error(QStringLiteral("%1: field %2 not found.").arg(d->setName(), name));
    return Field(this, index);
}

Field RecordSet::field(int index)
{
    d->checkField(index);
    return Field(this, index);
}

RecordSet::State RecordSet::state() const
{
    return d->state;
}

bool RecordSet::isOpen() const
{
    return d->state != State::Inactive;
}

bool RecordSet::readOnly() const
{
    return d->readOnly;
}

void RecordSet::setReadOnly(bool readOnly)
{
    d->readOnly = readOnly;
}

void RecordSet::close()
{
    if (!isOpen())
        return;
    d->discardPending();
    d->dropRows();
    d->state = State::Inactive;
    d->notifyRefresh();
    d->notifyCurrentRowChanged();
    d->setState(State::Inactive);
}

void RecordSet::createDataSet()
{
    close();
    d->openWith(internal::Table(d->layout.fields));
}

void RecordSet::emptyDataSet()
{
    d->requireOpen("emptying the set");
    const bool wasEditing = d->state != State::Browse;
    d->discardPending();
    d->dropRows();
    d->filterActive = d->filtered && d->compiled && !d->compiled->matchesAll();
    d->notifyRefresh();
    d->notifyCurrentRowChanged();
    if (wasEditing)
        d->setState(State::Browse);
}

// ---------------------------------------------------------------- navigation

void RecordSet::first()
{
    d->requireOpen("first");
    d->postPending();
    d->place();
    const int n = d->shownCount();
    d->current = n > 0 ? 0 : -1;
    d->eof = n == 0;
    d->bof = true;
    d->moved();
}

void RecordSet::next()
{
    d->requireOpen("next");
    d->postPending();
    d->place();
    const int n = d->shownCount();
    if (d->current + 1 < n) {
        ++d->current;
        d->eof = false;
    } else {
        d->eof = true;
        if (n == 0)
            d->current = -1;
    }
    d->bof = n == 0;
    d->moved();
}

void RecordSet::prior()
{
    d->requireOpen("prior");
    d->postPending();
    d->place();
    const int n = d->shownCount();
    if (d->current > 0 && d->current < n) {
        --d->current;
        d->bof = false;
    } else {
        d->bof = true;
        d->current = n > 0 ? 0 : -1;
    }
    d->eof = n == 0;
    d->moved();
}

void RecordSet::last()
{
    d->requireOpen("last");
    d->postPending();
    d->place();
    const int n = d->shownCount();
    d->current = n - 1;
    d->eof = d->bof = n == 0;
    d->moved();
}

void RecordSet::moveTo(int shownRow)
{
    d->requireOpen("moving");
    d->postPending();
    d->place();
    const int n = d->shownCount();
    d->current = n == 0 ? -1 : std::clamp(shownRow, 0, n - 1);
    d->eof = d->bof = n == 0;
    d->moved();
}

bool RecordSet::eof() const
{
    return !isOpen() || d->eof || d->shownCount() == 0;
}

bool RecordSet::bof() const
{
    return !isOpen() || d->bof || d->shownCount() == 0;
}

int RecordSet::currentRow() const
{
    d->place();
    return isOpen() && d->hasCurrent() ? d->current : -1;
}

int RecordSet::recordCount() const
{
    return isOpen() ? d->shownCount() : 0;
}

bool RecordSet::isEmpty() const
{
    return recordCount() == 0;
}

// ---------------------------------------------------------------- editing

void RecordSet::insert()
{
    d->requireOpen("insert");
    d->requireWritable("insert");
    d->postPending();
    d->resetPending();
    d->setState(State::Insert);
}

void RecordSet::edit()
{
    d->requireOpen("edit");
    d->requireWritable("edit");
    if (d->state == State::Edit || d->state == State::Insert)
        return;
    if (!d->hasCurrent())
        throw Error(QStringLiteral("%1: there is no current row to edit.").arg(d->setName()));
    const RowId row = d->currentRowId();
    d->resetPending();
    for (int f = 0; f < fieldCount(); ++f) {
        const RecordSetPrivate::CellView cell = d->cellAt(row, false, f);
        PendingCell &p = d->pending[size_t(f)];
        p.null = cell.null;
        p.number = cell.number;
        if (!cell.null && d->table.isText(f))
            p.setText(cell.text.data, cell.text.size);
    }
    d->setState(State::Edit);
}

void RecordSet::post()
{
    d->postPending();
}

void RecordSet::cancel()
{
    if (d->state != State::Edit && d->state != State::Insert)
        return;
    const bool wasEdit = d->state == State::Edit;
    d->discardPending();
    if (wasEdit && d->hasCurrent())
        d->notifyRowChanged(d->current);
    d->setState(State::Browse);
}

void RecordSet::deleteCurrent()
{
    d->requireOpen("delete");
    d->requireWritable("delete");
    if (d->state == State::Insert) {
        cancel();
        return;
    }
    d->place();
    if (!d->hasCurrent())
        throw Error(QStringLiteral("%1: there is no current row to delete.").arg(d->setName()));
    const bool wasEditing = d->state == State::Edit;
    d->discardPending();
    const RowId row = d->currentRowId();
    d->removeFromIndexes(row, nullptr);
    d->order.erase(d->order.begin() + d->positionIn(d->order, row));
    d->orderIsIdentity = false;
    if (d->filterActive)
        d->shown.eraseAt(size_t(d->current));
    const int n = d->shownCount();
    d->current = n == 0 ? -1 : std::min(d->current, n - 1);
    d->eof = d->bof = n == 0;
    d->notifyRefresh();
    if (wasEditing)
        d->setState(State::Browse);
    d->moved();
}

// ---------------------------------------------------------------- suspension

void RecordSet::disableControls()
{
    if (d->suspended++ > 0)
        return;
    const QList<QPointer<DataSource>> targets = d->sources;
    for (const QPointer<DataSource> &source : targets) {
        if (source)
            source->notifySuspended(true);
    }
}

void RecordSet::enableControls()
{
    if (d->suspended == 0)
        return;
    d->place();
    if (--d->suspended > 0)
        return;
    const bool stateChanged = d->stateChangedWhileSuspended;
    d->stateChangedWhileSuspended = false;
    const int row = currentRow();
    const QList<QPointer<DataSource>> targets = d->sources;
    for (const QPointer<DataSource> &source : targets) {
        if (!source)
            continue;
        source->notifySuspended(false);
        source->notifyRefresh();
        source->notifyCurrentRowChanged(row);
        if (stateChanged)
            source->notifyStateChange();
    }
}

bool RecordSet::controlsDisabled() const
{
    return d->suspended > 0;
}

// ---------------------------------------------------------------- views

QVariant RecordSet::value(int shownRow, int field) const
{
    d->place();
    const RecordSetPrivate::CellView cell = d->shownCell(shownRow, field);
    return cell.null ? QVariant() : d->valueOf(field, cell);
}

QString RecordSet::displayText(int shownRow, int field) const
{
    d->place();
    const RecordSetPrivate::CellView cell = d->shownCell(shownRow, field);
    return cell.null ? QString() : d->displayOf(field, cell);
}

bool RecordSet::isNull(int shownRow, int field) const
{
    d->place();
    return d->shownCell(shownRow, field).null;
}

void RecordSet::attachDataSource(DataSource *source)
{
    d->place();
    if (source && !d->sources.contains(source))
        d->sources.append(source);
}

void RecordSet::detachDataSource(DataSource *source)
{
    d->sources.removeAll(source);
    d->sources.removeAll(nullptr);
}

// ---------------------------------------------------------------- RowReadScope

RowReadScope::RowReadScope(RecordSet &set, int shownRow) : m_set(set), m_previous(set.d->readOverride)
{
    set.d->place();
    set.d->readOverride = shownRow < 0 ? -2 : shownRow;
}

RowReadScope::~RowReadScope()
{
    m_set.d->readOverride = m_previous;
}

} // namespace records
