#pragma once

// The code-and-name lists that lookups, pickers and choosers offer the clerk
// (branches, operation types), and what a test needs to see what was offered:
// shared by the lookup button, PickFromList and chooser tests.

#include "host/presenter.h"
#include "host/testing/recordingpresenter.h"

#include "records/datasource.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QAbstractItemModel>
#include <QStandardItemModel>
#include <QWidget>

#include <memory>

namespace hosttest {

struct CodeName
{
    const char *code;
    const char *name;
};

inline const QList<CodeName> branchRows = {
    {"0001", "Matriz"},
    {"0002", "Centro"},
    {"0003", "Norte"},
};

inline const QList<CodeName> operationTypeRows = {
    {"01", "Transferência"},
    {"05", "Remessa para conserto"},
    {"07", "Devolução"},
    {"12", "Remessa de brinde"},
};

// A list as a window hands it to a lookup button or to PickFromList: an open
// record set of a code field and a name field, captioned "Código" and "Nome",
// behind a data source.
class CodeList
{
public:
    CodeList(const QString &codeField, int codeSize, const QString &nameField,
             const QList<CodeName> &rows)
        : set(layoutOf(codeField, codeSize, nameField))
        , m_rows(rows)
    {
        set.setData(packet());
        source.setDataSet(&set);
    }

    records::RecordSet set;
    records::DataSource source;

    // The rows again, for a handler that reopens the set.
    records::Packet packet() const
    {
        records::Packet p;
        p.fields = set.layout().fields;
        for (const CodeName &row : m_rows)
            p.rows.append({QString::fromUtf8(row.code), QString::fromUtf8(row.name)});
        return p;
    }

private:
    static records::Layout layoutOf(const QString &codeField, int codeSize,
                                    const QString &nameField)
    {
        records::FieldDef code;
        code.name = codeField;
        code.size = codeSize;
        code.displayLabel = QStringLiteral("Código");
        records::FieldDef name;
        name.name = nameField;
        name.size = 30;
        name.displayLabel = QStringLiteral("Nome");
        records::Layout layout;
        layout.fields = {code, name};
        return layout;
    }

    QList<CodeName> m_rows;
};

// The same rows as the item model the choosers' dialogs take.
inline std::unique_ptr<QStandardItemModel> codeNameModel(const QList<CodeName> &rows)
{
    auto model = std::make_unique<QStandardItemModel>(0, 2);
    model->setHorizontalHeaderLabels({QStringLiteral("Código"), QStringLiteral("Nome")});
    for (const CodeName &row : rows)
        model->appendRow({new QStandardItem(QString::fromUtf8(row.code)),
                          new QStandardItem(QString::fromUtf8(row.name))});
    return model;
}

// A recording presenter that also notes what the last list offered the
// clerk, single or multiple choice: its column headers and its first column.
class ListRecorder : public host::testing::RecordingPresenter
{
public:
    QStringList headers;
    QStringList firstColumn;

    int chooseRow(const QString &title, QAbstractItemModel *model, int keyColumn,
                  QWidget *parent) override
    {
        note(model);
        return RecordingPresenter::chooseRow(title, model, keyColumn, parent);
    }

    bool chooseRows(const QString &title, QAbstractItemModel *model, int keyColumn,
                    const QList<int> &preselected, QList<int> *chosen, QWidget *parent) override
    {
        note(model);
        return RecordingPresenter::chooseRows(title, model, keyColumn, preselected, chosen,
                                              parent);
    }

private:
    void note(QAbstractItemModel *model)
    {
        headers.clear();
        firstColumn.clear();
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        for (int r = 0; r < model->rowCount(); ++r)
            firstColumn << model->index(r, 0).data().toString();
    }
};

// Installs a ListRecorder for its lifetime, then the previous presenter back.
class ListRecorderScope
{
public:
    ListRecorderScope()
    {
        auto recorder = std::make_unique<ListRecorder>();
        m_recorder = recorder.get();
        m_previous = host::setPresenter(std::move(recorder));
    }
    ~ListRecorderScope() { host::setPresenter(std::move(m_previous)); }
    ListRecorderScope(const ListRecorderScope &) = delete;
    ListRecorderScope &operator=(const ListRecorderScope &) = delete;

    ListRecorder *operator->() const { return m_recorder; }
    ListRecorder *get() const { return m_recorder; }

private:
    ListRecorder *m_recorder;
    std::unique_ptr<host::Presenter> m_previous;
};

// A named child of a dialog or window; a missing one ends the test program,
// as no check could go on without it.
template<typename T>
T *child(QWidget *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no %s in %s", name, qPrintable(parent->objectName()));
    return found;
}

} // namespace hosttest
