#pragma once

#include "records/error.h"
#include "records/export.h"
#include "records/field.h"
#include "records/packet.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

namespace records {

class DataSource;
class RecordSetPrivate;

// An in-memory table with a cursor, in place of the platform's client data
// set. Rows are kept in the layout's order (index field names, then arrival);
// "rows shown" are all rows, or those that pass the filter while it is on.
//
// Events of the set itself (afterScroll) are plain callbacks, run
// synchronously inside the operation that caused them, also while view
// updates are suspended; a callback's exception travels out of that
// operation to its caller. Data sources linked to the set are told of state
// and row changes, except while view updates are suspended: then they get
// one refresh (and one state change, if the state changed meanwhile) when the
// last suspension ends.
//
// Every operation throws records::Error on misuse; see each comment for the
// state a failure leaves behind. Navigation, editing and emptying need an
// open set. Field names are matched without regard to letter case.
class QTR_RECORDS_EXPORT RecordSet : public QObject
{
    Q_OBJECT

public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit RecordSet(const Layout &layout, QObject *parent = nullptr);
    // A set whose fields are declared later, with setLayout (host queries).
    explicit RecordSet(QObject *parent = nullptr);
    ~RecordSet() override;
    RecordSet(const RecordSet &) = delete;
    RecordSet &operator=(const RecordSet &) = delete;

    // Replaces the declared fields; only while closed.
    void setLayout(const Layout &layout);
    const Layout &layout() const;

    int fieldCount() const;
    int fieldIndex(const QString &name) const;   // -1 when unknown
    Field fieldByName(const QString &name);      // throws for an unknown name
    Field field(int index);

    State state() const;
    bool isOpen() const;                         // "Active"
    bool readOnly() const;
    void setReadOnly(bool readOnly);             // edits, inserts and deletes refused

    // Close: discards a pending change, drops the rows shown; a closed set
    // shows no rows, counts 0 and is empty. Closing a closed set does nothing.
    // The filter text and switch are kept for the next opening.
    void close();
    // Opens with no rows and exactly the declared fields (drops any rows held).
    void createDataSet();
    // Removes every row of an open set (a pending change is discarded).
    // Runs no afterScroll.
    void emptyDataSet();

    // Load a packet ("Data" set): drops the rows held, takes the packet's and
    // opens on the first row shown (running afterScroll when there is one).
    // The packet must carry every declared field with the same kind; extra
    // fields are ignored. On failure the set is left closed.
    void setData(const QByteArray &packet);
    // The same, giving false and *error for a refused packet (the set left
    // closed) instead of throwing. A failure of a handler the load runs
    // (afterScroll, a state change) still travels out as an exception.
    bool loadPacket(const QByteArray &packet, QString *error);
    // The same from rows already decoded or built in memory (host queries).
    void setData(const Packet &packet);
    // Take out a packet ("Data" get): the whole set, every row regardless of
    // the filter, in the set's order, with the declared fields. A pending
    // change is posted first. A closed set gives its fields and no rows.
    QByteArray data();

    // Navigation over the rows shown. Each of these posts a pending change
    // first and runs afterScroll once when done (also at Eof and on an
    // empty set). A posted row that no longer passes the filter leaves the
    // rows shown before the move is made, as in post().
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int shownRow);                   // clamps to the rows shown
    bool eof() const;    // a move passed the last row, or no row is shown
    bool bof() const;
    int currentRow() const;                      // index among rows shown, -1 when none
    int recordCount() const;                     // rows shown
    bool isEmpty() const;                        // no row shown (closed counts as empty)

    // Editing. insert() posts a pending change and begins a new row with
    // every field null (placed by the index fields, after rows with equal
    // keys, else after the last row, when posted; until then it is not among
    // the rows shown and field reads see the new row). edit() begins
    // changing the current row (no-op when already editing; throws when there
    // is no current row). post() stores the change (no-op in Browse); the
    // posted row is then current if it passes the filter, otherwise the row
    // after it (or before it, when it was the last) becomes current.
    // cancel() drops the change. deleteCurrent() removes the current row
    // (cancels an insert instead), makes the next row current and runs
    // afterScroll. Read-only sets refuse insert, edit and delete.
    void insert();
    void append() { insert(); }
    void edit();
    void post();
    void cancel();
    void deleteCurrent();                        // removes the current row

    // Filter text and switch. The text is parsed when the filter is switched
    // on (or the text set while it is on): a malformed text or an unknown
    // field throws and leaves the filter off. Switching on makes the first
    // row shown current; switching off keeps the current row current.
    // Both post a pending change first and run afterScroll; setting the
    // same value again, or the text while the filter is off, does neither.
    // On a closed set they only record the filter, which applies when the
    // set opens. The grammar is in docs/records.md; a conjunction of
    // equalities of text fields (the key filters) is answered from a hash
    // index, in time proportional to the rows it shows.
    void setFilter(const QString &text);
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;

    // Counted suspension of view updates. Resuming an unsuspended set does
    // nothing. The first suspension tells each source notifySuspended(true);
    // while suspended, data sources hear nothing more (afterScroll still
    // runs); when the last suspension ends each source gets
    // notifySuspended(false), notifyRefresh(), notifyCurrentRowChanged() and,
    // if the state changed meanwhile, notifyStateChange().
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // Read access to any row shown, for views (no cursor move, no events).
    // The row being edited reads as edited; out of range reads are null.
    QVariant value(int shownRow, int field) const;
    QString displayText(int shownRow, int field) const;
    bool isNull(int shownRow, int field) const;

    // The set's own event: after every move of the current row.
    std::function<void(RecordSet &)> afterScroll;

    // Data sources register themselves here; not for other callers.
    void attachDataSource(DataSource *source);
    void detachDataSource(DataSource *source);

protected:
    // Closes the set and tells its data sources it is going: what a
    // destructor does. A derived set calls it first in its own destructor,
    // so that what the sources' signals reach still finds the whole object.
    // Calling it again does nothing more.
    void releaseForDestruction();

private:
    friend class Field;
    friend class RowCopy;
    friend class RowReadScope;
    std::unique_ptr<RecordSetPrivate> d;
};

// While it lives, reads through the set's Field handles look at the given
// row shown instead of the current row: grids use it to hand a draw-cell
// event the row being painted. No event runs; nothing is moved.
class QTR_RECORDS_EXPORT RowReadScope
{
public:
    RowReadScope(RecordSet &set, int shownRow);
    ~RowReadScope();
    RowReadScope(const RowReadScope &) = delete;
    RowReadScope &operator=(const RowReadScope &) = delete;

private:
    RecordSet &m_set;
    int m_previous;
};

} // namespace records
