#pragma once

// Internals of RecordSet; included by the records library only.

#include "records/datasource.h"
#include "internal/filter.h"
#include "internal/keyindex.h"
#include "internal/table.h"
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
    QByteArray text; // UTF-8

    // Keeps the text's buffer for the next row: a copy of many rows then
    // allocates no text per cell.
    void setText(const char *data, qsizetype size)
    {
        text.resize(size);
        if (size > 0)
            std::memcpy(text.data(), data, size_t(size));
    }
};

class RecordSetPrivate
{
public:
    explicit RecordSetPrivate(RecordSet *owner) : q(owner) {}

    // --- shape
    void applyLayout(const Layout &layout);
    QString setName() const;
    const FieldDef &def(int field) const;
    void checkField(int field) const;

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
    int shownPosition(RowId row) const { return positionIn(filterActive ? shown : order, row); }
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
    CellView cellAt(RowId row, bool fromPending, int field) const;
    // The row reads look at: a RowReadScope's row, or the current row (the
    // edit buffer while editing or inserting). False when there is none.
    bool readTarget(RowId *row, bool *fromPending) const;
    CellView readCell(int field) const;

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
    void requireEditing(int field) const;
    void writeAsString(int field, const QString &value);
    void writeAsFloat(int field, double value);
    void writeAsOleDate(int field, double value);
    void writeValue(int field, const QVariant &value);
    void storeText(int field, const QString &value);
    // The same from (valid) UTF-8 bytes, as storeText(fromUtf8(bytes)).
    void storeTextBytes(int field, const char *data, qsizetype size);
    void storeNumber(int field, double value);
    void storeNull(int field);

    // --- lifecycle
    void requireOpen(const char *operation) const;
    void requireWritable(const char *operation) const;
    void discardPending();
    void resetPending(); // every cell null, for a new edit or insert
    void dropRows();
    void openWith(internal::Table table);
    void closeSilently();

    // --- editing
    void postPending();  // the implicit post of a move; a no-op in Browse
    void storeEdit();
    void storeInsert();
    void place(); // merges the unplaced rows into the order; see unplacedFrom
    void removeFromIndexes(RowId row, const std::vector<int> &changed);
    void addToIndexes(RowId row, const std::vector<int> &changed);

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
    int readOverride = -1; // a RowReadScope's row shown

    QString filterText;
    bool filtered = false;
    bool filterActive = false; // filtered, compiled and the set open
    std::unique_ptr<internal::Filter> compiled;
    QString compiledText;
    std::vector<RowId> shown;
    std::vector<std::unique_ptr<internal::KeyIndex>> indexes;

    int suspended = 0;
    bool stateChangedWhileSuspended = false;
    QList<QPointer<DataSource>> sources;
};

} // namespace records
