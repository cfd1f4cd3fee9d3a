#pragma once

// Internals of RecordSet; included by the records library only.

#include "records/datasource.h"
#include "internal/bytes.h"
#include "internal/filter.h"
#include "internal/keyindex.h"
#include "internal/shownrows.h"
#include "internal/table.h"
#include "internal/utf8.h"
#include "records/recordset.h"

#include <QHash>
#include <QPointer>

#include <cstring>
#include <memory>
#include <vector>

namespace records {

using internal::RowId;

// A cell of the row being edited or inserted.
struct PendingCell
{
    bool null = true;
    double number = 0;
    // The text (UTF-8) is the first `size` bytes of `buffer`. The buffer
    // keeps its capacity from row to row, so a copy of many rows allocates
    // no text per cell and starting a row costs no call per cell.
    qsizetype size = 0;
    std::vector<char> buffer;

    const char *textData() const { return buffer.data(); }
    void setText(const char *data, qsizetype n)
    {
        if (size_t(n) > buffer.size())
            buffer.resize(size_t(n));
        internal::copyBytes(buffer.data(), data, n);
        size = n;
    }
    void reset()
    {
        null = true;
        number = 0;
        size = 0;
    }
};

class RecordSetPrivate
{
public:
    explicit RecordSetPrivate(RecordSet *owner) : q(owner) {}

    // --- shape
    void applyLayout(const Layout &layout);
    QString setName() const;
    const FieldDef &def(int field) const { return layout.fields.at(field); }
    void checkField(int field) const
    {
        if (field < 0 || field >= layout.fields.size()) [[unlikely]]
            noSuchField(field);
    }
    [[noreturn]] void noSuchField(int field) const;

    // --- rows shown
    int shownCount() const
    {
        return int(filterActive ? shown.size() : order.size());
    }
    RowId shownRowId(int shownRow) const
    {
        return filterActive ? shown[size_t(shownRow)] : order[size_t(shownRow)];
    }
    // Index of `row` in `rows` (kept in the set's order); -1 when absent.
    int positionIn(const std::vector<RowId> &rows, RowId row) const;
    int positionIn(const internal::ShownRows &rows, RowId row) const;
    int shownPosition(RowId row) const
    {
        return filterActive ? positionIn(shown, row) : positionIn(order, row);
    }
    RowId currentRowId() const { return shownRowId(current); }
    bool hasCurrent() const { return current >= 0 && current < shownCount(); }

    // --- reading
    // One cell as stored: text bytes for texts, the number for the others.
    struct CellView
    {
        bool null = true;
        internal::TextRef text;
        double number = 0;
    };
    Q_ALWAYS_INLINE CellView cellAt(RowId row, bool fromPending, int field) const
    {
        CellView cell;
        if (fromPending) {
            const PendingCell &p = pending[size_t(field)];
            cell.null = p.null;
            cell.number = p.number;
            if (!p.null)
                cell.text = {p.textData(), p.size, false};
            return cell;
        }
        if (table.isText(field)) {
            cell.text = table.text(field).get(row);
            cell.null = cell.text.null;
        } else {
            const internal::NumberColumn &column = table.number(field);
            cell.null = column.isNull(row);
            cell.number = cell.null ? 0.0 : column.value(row);
        }
        return cell;
    }
    // The row reads look at: a RowReadScope's row, or the current row (the
    // edit buffer while editing or inserting). False when there is none.
    Q_ALWAYS_INLINE bool readTarget(RowId *row, bool *fromPending) const
    {
        if (readOverride != -1) [[unlikely]] {
            if (readOverride < 0 || readOverride >= shownCount())
                return false;
            *row = shownRowId(readOverride);
            *fromPending = state == RecordSet::State::Edit && readOverride == current;
            return true;
        }
        if (state == RecordSet::State::Insert) {
            *row = 0;
            *fromPending = true;
            return true;
        }
        if (!hasCurrent())
            return false;
        *row = currentRowId();
        *fromPending = state == RecordSet::State::Edit;
        return true;
    }
    Q_ALWAYS_INLINE CellView readCell(int field) const
    {
        RowId row = 0;
        bool fromPending = false;
        if (!readTarget(&row, &fromPending))
            return {};
        return cellAt(row, fromPending, field);
    }

    bool cellIsNull(int field) const { return readCell(field).null; }
    QString readAsString(int field) const;
    double readAsFloat(int field) const;
    double readAsOleDate(int field) const;
    QVariant readValue(int field) const { return valueOf(field, readCell(field)); }
    QString readDisplayText(int field) const { return displayOf(field, readCell(field)); }
    QVariant valueOf(int field, const CellView &cell) const;
    QString displayOf(int field, const CellView &cell) const;
    // A row shown as views read it: the edit buffer for the row being edited.
    CellView shownCell(int shownRow, int field) const;

    // --- writing (Edit or Insert state)
    void requireEditing(int field) const
    {
        if (state != RecordSet::State::Edit && state != RecordSet::State::Insert) [[unlikely]]
            notEditing(field);
    }
    [[noreturn]] void notEditing(int field) const;
    void writeAsString(int field, const QString &value);
    void writeAsFloat(int field, double value);
    void writeAsOleDate(int field, double value);
    void writeValue(int field, const QVariant &value);
    void storeText(int field, const QString &value);
    // The same from (valid) UTF-8 bytes, as storeText(fromUtf8(bytes)).
    void storeTextBytes(int field, const char *data, qsizetype size)
    {
        // A QString is never longer than its UTF-8: count only when it may be.
        const FieldDef &d = def(field);
        if ((d.size > 0 && size > d.size && internal::utf16Length(data, size) > d.size)
            || size > internal::TextColumn::MaxTextBytes) [[unlikely]] {
            storeText(field, QString::fromUtf8(data, size)); // refuses it, with its message
            return;
        }
        PendingCell &cell = pending[size_t(field)];
        cell.null = false;
        cell.setText(data, size);
        cell.number = 0;
    }
    void storeNumber(int field, double value)
    {
        PendingCell &cell = pending[size_t(field)];
        cell.null = false;
        cell.number = value;
        cell.size = 0;
    }
    void storeNull(int field);

    // --- lifecycle
    void requireOpen(const char *operation) const;
    void requireWritable(const char *operation) const;
    void discardPending();
    void resetPending(); // every cell null, for a new edit or insert
    void dropRows();
    void openWith(internal::Table table);

    // --- editing
    void postPending();  // the implicit post of a move; a no-op in Browse
    void storeEdit();
    void storeInsert();
    void place(); // merges the unplaced rows into the order; see unplacedFrom
    // Only the indexes covering one of `changed`; every index when null.
    void removeFromIndexes(RowId row, const std::vector<int> *changed);
    void addToIndexes(RowId row, const std::vector<int> *changed);

    // --- filter
    void compileFilter();          // throws; leaves `compiled` untouched on failure
    void applyFilter();            // recomputes `shown` from `compiled`
    internal::KeyIndex &indexFor(const std::vector<int> &fields);
    void setFilterOff();

    // --- notifications
    void setState(RecordSet::State next);
    void notifyRefresh();
    void notifyRowChanged(int shownRow);
    void notifyCurrentRowChanged();
    void runAfterScroll();
    void moved(); // current row changed by a move: views follow, afterScroll runs

    RecordSet *q;
    Layout layout;
    QHash<QString, int> names; // upper-case name -> field
    std::vector<QString> masks;
    internal::RowOrder rowOrder; // table pointer refreshed whenever `table` is replaced
    internal::Table table;
    std::vector<RowId> order;  // every row, in the set's order
    // order[i] == i: rows in arrival order with none deleted, the usual
    // case for a loaded list. Positions are then found without a search.
    bool orderIsIdentity = true;
    // Rows inserted into a set nothing watches go to the end of `order`
    // unsorted from here on (npos: all placed), and are merged into place
    // once, by place(), before anything reads the order: filling a set
    // ordered by its index fields is then not quadratic. `current` indexes
    // the row itself meanwhile (order[current] is the current row).
    size_t unplacedFrom = npos;
    static constexpr size_t npos = size_t(-1);
    RecordSet::State state = RecordSet::State::Inactive;
    bool readOnly = false;

    int current = -1;  // index among rows shown
    bool eof = true;
    bool bof = true;

    std::vector<PendingCell> pending;
    std::vector<int> changedFields; // storeEdit's, kept for its capacity
    int readOverride = -1; // a RowReadScope's row shown

    QString filterText;
    bool filtered = false;
    bool filterActive = false; // filtered, compiled and the set open
    std::unique_ptr<internal::Filter> compiled;
    std::unique_ptr<internal::Filter> previousCompiled; // kept for compileFilter's reuse
    QString compiledText;
    internal::ShownRows shown;
    std::vector<std::unique_ptr<internal::KeyIndex>> indexes;

    int suspended = 0;
    bool stateChangedWhileSuspended = false;
    QList<QPointer<DataSource>> sources;
};

} // namespace records
