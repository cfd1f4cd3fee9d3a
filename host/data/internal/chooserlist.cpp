/*
 * Narrows a list as the user types and keeps a fitting row current. The search line's text goes to
 * a filter proxy between the caller's model and the table, and searchChanged then picks the row.
 * View rows are therefore filter rows; they are mapped back before they leave this class, so
 * callers deal in source rows only.
 */
#include "data/internal/chooserlist.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace host::internal {

namespace {
namespace texts {
const QString Search = QStringLiteral("Pesquisar:");
}
} // namespace

ChooserList::ChooserList(QAbstractItemModel *model, int keyColumn, QWidget *parent)
    : QWidget(parent),
      m_source(model),
      m_keyColumn(keyColumn),
      m_filter(new QSortFilterProxyModel(this)),
      m_search(new QLineEdit(this)),
      m_view(new QTableView(this))
{
    m_filter->setSourceModel(model);
    // -1 makes the filter look in every column, not just in the key column.
    m_filter->setFilterKeyColumn(-1);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);

    m_search->setObjectName(QStringLiteral("edtPesquisa"));
    m_search->installEventFilter(this);
    m_view->setObjectName(QStringLiteral("grdLista"));
    m_view->setModel(m_filter);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab then leaves the list for the next widget instead of walking through its cells.
    m_view->setTabKeyNavigation(false);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    const int columns = model ? model->columnCount() : 0;
    // The last column is skipped because it stretches over the space left. A title 50 pixels wide
    // gives 80, the least width; one of 100 gives 116. A null model counts as no columns.
    for (int c = 0; c + 1 < columns; ++c) {
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        m_view->setColumnWidth(c, std::max(80, m_view->fontMetrics().horizontalAdvance(title) + 16));
    }

    auto *label = new QLabel(texts::Search, this);
    label->setBuddy(m_search);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(m_search);
    layout->addWidget(m_view, 1);

    connect(m_search, &QLineEdit::textChanged, this, &ChooserList::searchChanged);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit rowActivated(m_filter->mapToSource(index).row());
    });
    // Run once by hand, since no text has changed yet: it makes the first row current from the
    // start.
    searchChanged(QString());
}

int ChooserList::mapToSource(int viewRow) const
{
    // Row numbers count the filtered rows, so a row valid before a search may be out of range
    // after it and gives -1.
    if (viewRow < 0 || viewRow >= m_filter->rowCount())
        return -1;
    return m_filter->mapToSource(m_filter->index(viewRow, 0)).row();
}

int ChooserList::currentSourceRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? mapToSource(current.row()) : -1;
}

QList<int> ChooserList::visibleSourceRows() const
{
    QList<int> rows;
    rows.reserve(m_filter->rowCount());
    for (int r = 0; r < m_filter->rowCount(); ++r)
        rows.append(mapToSource(r));
    return rows;
}

void ChooserList::searchChanged(const QString &text)
{
    // The filter must be applied first, because the row count and the search below work on the
    // rows left.
    m_filter->setFilterFixedString(text);
    int target = m_filter->rowCount() > 0 ? 0 : -1;
    if (!text.isEmpty() && m_keyColumn >= 0 && m_keyColumn < m_filter->columnCount()) {
        // With "Joana" and "Ana" in the key column, typing "an" keeps both rows, but only the
        // second starts with it, so target moves from 0 to 1.
        for (int r = 0; r < m_filter->rowCount(); ++r) {
            const QString key = m_filter->index(r, m_keyColumn).data().toString();
            if (key.startsWith(text, Qt::CaseInsensitive)) {
                target = r;
                break;
            }
        }
    }
    if (target < 0) {
        // With no row left both the current row and the selection go, so currentSourceRow gives
        // -1.
        m_view->selectionModel()->clearCurrentIndex();
        m_view->clearSelection();
        return;
    }
    const QModelIndex index = m_filter->index(target, 0);
    m_view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

bool ChooserList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            // The list handles the key while the focus stays in the search line; returning true
            // keeps the line edit from handling it too.
            QApplication::sendEvent(m_view, key);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace host::internal
