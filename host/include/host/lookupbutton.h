#pragma once

#include "host/events.h"
#include "host/export.h"

#include "records/datasource.h"

#include <QImage>
#include <QKeySequence>
#include <QPointer>
#include <QToolButton>

#include <functional>

namespace host {

// A small search button (21 x 21) beside the control it fills. A click runs
// the search:
//   1. onBeforeSearch(sender, flag): the handler may open or refresh the
//      data set; flag starts true, and a handler that sets it false ends the
//      search there.
//   2. When the data source's set is missing, closed or empty: the
//      empty-list text is shown as information, and the search ends.
//   3. Otherwise the clerk chooses one of the set's rows
//      (presenter().chooseRow, every field under its display label, the
//      first field as the key). Cancelled: the search ends, nothing moved.
//   4. The set moves to the chosen row (running its afterScroll), then
//      onAfterSearch(sender) runs with the set on that row.
// A window that binds onClick takes the click over: the handler runs in
// place of the search (the filter dialog's pick list does this).
// A click by the user runs the search through the dispatcher; Click() runs
// it for module code, and any failure (a handler's, a query's) travels to
// the caller. The button never takes the focus, so clicking it fires no
// exit event of the control being edited. Disabled, it shows its grey
// picture and ignores the user.
//
// One name per operation, as host::Edit: QAbstractButton's and QWidget's
// twins of the capitalised operations are deleted here.
class QTR_HOST_EXPORT LookupButton : public QToolButton
{
    Q_OBJECT

public:
    explicit LookupButton(QWidget *parent = nullptr);
    ~LookupButton() override;

    // The hint; the tooltip shows it with the key ("Pesquisar (F4)").
    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);

    // The control the search fills; the list opens over its window. F4
    // while the focus is on that control clicks the button as the user's
    // click does (nothing while the button is disabled).
    QWidget *associatedControl() const { return m_control; }
    void setAssociatedControl(QWidget *control);
    static QKeySequence searchKey();

    records::DataSource *dataSource() const { return m_source; }
    void setDataSource(records::DataSource *source) { m_source = source; }

    // Shown instead of an empty list; empty means the default,
    // "Não há registros cadastrados".
    QString emptyListText() const;
    void setEmptyListText(const QString &text) { m_emptyListText = text; }
    static QString defaultEmptyListText();

    // Title of the list; empty means the hint, or "Pesquisa" without one.
    QString title() const;
    void setTitle(const QString &title) { m_title = title; }

    std::function<void(QObject *sender, bool &flag)> onBeforeSearch;
    NotifyEvent onAfterSearch;
    NotifyEvent onClick; // bound: runs instead of the search

    void Click();
    bool Enabled() const { return QToolButton::isEnabled(); }
    void SetEnabled(bool enabled) { QToolButton::setEnabled(enabled); }

    // The button's picture: a yellow hand pointing at a list, or its grey
    // twin, 16 x 16 on olive (128, 128, 0), the transparent colour.
    static QImage glyph(bool enabled);

    void click() = delete;
    void animateClick() = delete;
    bool isEnabled() const = delete;
    void setEnabled(bool) = delete;
    void setDisabled(bool) = delete;
    QString toolTip() const = delete;
    void setToolTip(const QString &) = delete;

private:
    void search();

    QPointer<QWidget> m_control;
    QPointer<QObject> m_shortcut;
    QString m_hint;
    QString m_lastHintName;
    QPointer<records::DataSource> m_source;
    QString m_emptyListText;
    QString m_title;
};

} // namespace host
