#pragma once

#include <QList>
#include <QWidget>

class QAbstractItemModel;
class QLineEdit;
class QSortFilterProxyModel;
class QTableView;

namespace host::internal {

// A search line over a list: typing narrows the list to the rows holding
// the text in any column (letter case ignored) and makes current the first
// row whose key column starts with it (else the first row left). Up, Down,
// Page Up and Page Down typed in the search line move in the list.
class ChooserList : public QWidget
{
    Q_OBJECT

public:
    ChooserList(QAbstractItemModel *model, int keyColumn, QWidget *parent = nullptr);

    QLineEdit *searchLine() const { return m_search; }
    QTableView *view() const { return m_view; }

    int currentSourceRow() const; // -1 when none
    QList<int> visibleSourceRows() const;
    int mapToSource(int viewRow) const;

Q_SIGNALS:
    void rowActivated(int sourceRow); // a double click on a row

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void searchChanged(const QString &text);

    QAbstractItemModel *m_source;
    int m_keyColumn;
    QSortFilterProxyModel *m_filter;
    QLineEdit *m_search;
    QTableView *m_view;
};

} // namespace host::internal
