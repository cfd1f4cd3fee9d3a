// The data grid as the receipt window's rules use it: events after the
// moves they rely on, key handling with Ctrl+Delete, the draw-cell event
// after the default drawing, on the painted row.

#include "host/colors.h"
#include "host/datagrid.h"
#include "host/edit.h"
#include "host/errors.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include "records/datasource.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QHeaderView>
#include <QTest>

using host::testing::PresenterScope;

namespace {

// Four text fields with their sizes. The order matters: tests address CODE as field 1 and NAME as
// field 2, and rows() lists its values in the same order.
records::Layout layout()
{
    records::Layout l;
    l.name = QStringLiteral("cdsTeste");
    auto text = [](const char *name, int size) {
        records::FieldDef f;
        f.name = QString::fromLatin1(name);
        f.kind = records::FieldKind::Text;
        f.size = size;
        return f;
    };
    l.fields = {text("IDMARCADO", 1), text("CODE", 4), text("NAME", 20), text("STATUS", 1)};
    return l;
}

// Each row carries its own number in CODE and NAME, so row 4 holds "0004" and "Nome 4". A test can
// therefore tell which record it is looking at after a delete, a filter or a paint.
records::Packet rows(int count)
{
    records::Packet p;
    p.fields = layout().fields;
    for (int i = 0; i < count; ++i) {
        p.rows.append({QStringLiteral("N"), QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')),
                       QStringLiteral("Nome %1").arg(i), QString()});
    }
    return p;
}

} // namespace

class TestDataGrid : public QObject
{
    Q_OBJECT

private slots:
    // Builds everything anew for each test: a set of six rows, a source on it and a grid on the
    // source, shown and focused. The order follows the pointers, since each object is given the
    // one made before it.
    void init()
    {
        m_presenter = std::make_unique<PresenterScope>();
        m_set = std::make_unique<records::RecordSet>(layout());
        m_set->setData(rows(6));
        m_source = std::make_unique<records::DataSource>();
        m_source->setDataSet(m_set.get());
        m_grid = std::make_unique<host::DataGrid>();
        m_grid->setObjectName(QStringLiteral("dbgTeste"));
        // Large enough for six rows and four columns, because the tests click on cells and count
        // painted ones, which must be in view.
        m_grid->resize(420, 220);
        m_grid->setColor(host::clInfoBk);
        m_grid->setOptions(host::GridOption::Titles | host::GridOption::ColumnResize
                           | host::GridOption::ColLines | host::GridOption::RowLines
                           | host::GridOption::Tabs | host::GridOption::ConfirmDelete
                           | host::GridOption::CancelOnExit);
        // The only column with a width of its own; the others use the measured default that
        // defaultWidthFollowsWhatItIsMeasuredFrom() checks.
        m_grid->addColumn(QStringLiteral("IDMARCADO"))->setWidth(17);
        m_grid->addColumn(QStringLiteral("CODE"))->setTitleCaption(QStringLiteral("Código"));
        m_grid->addColumn(QStringLiteral("NAME"))->setTitleCaption(QStringLiteral("Nome"));
        m_grid->addColumn(QStringLiteral("STATUS"))->setTitleAlignment(Qt::AlignHCenter);
        // Attached after the columns were added, so the grid keeps these four and does not make
        // its own from the fields.
        m_grid->setDataSource(m_source.get());
        m_events.clear();
        // Set last, so that loading the data and attaching the grid leave nothing in the list.
        m_set->afterScroll = [this](records::RecordSet &set) {
            m_events << QStringLiteral("afterScroll %1").arg(set.currentRow());
        };
        QVERIFY(host::testing::showAndActivate(m_grid.get()));
        host::testing::focusByUser(m_grid.get());
    }

    void cleanup()
    {
        // Taken down in reverse: the grid uses the source and the source the set, so neither may
        // outlive what it points to. The presenter goes last and still records errors raised on
        // the way.
        m_grid.reset();
        m_source.reset();
        m_set.reset();
        m_presenter.reset();
    }

    void columnsAreFoundByFieldName()
    {
        QCOMPARE(host::ColumnIndexOf(m_grid.get(), QStringLiteral("NAME")), 2);
        QCOMPARE(host::ColumnIndexOf(m_grid.get(), QStringLiteral("IDMARCADO")), 0);
        // An unknown field and a missing grid both give -1, so callers need no check of their own
        // before asking.
        QCOMPARE(host::ColumnIndexOf(m_grid.get(), QStringLiteral("NOPE")), -1);
        QCOMPARE(host::ColumnIndexOf(nullptr, QStringLiteral("NAME")), -1);
        QCOMPARE(m_grid->column(1)->titleCaption(), QStringLiteral("Código"));
        QCOMPARE(m_grid->columnWidth(0), 17);
        // An index past the last column gives null, not a failed assertion.
        QVERIFY(!m_grid->column(7));
        QVERIFY(!m_grid->verticalHeader()->isVisible()); // no indicator column
        QCOMPARE(m_grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(m_grid->selectionBehavior(), QAbstractItemView::SelectItems);
    }

    void gridFollowsTheSetAndTheUserMovesTheSet()
    {
        // A move by code must take the grid along. It also fires afterScroll, which is why the
        // list is cleared before the key is pressed.
        m_set->moveTo(3);
        QCOMPARE(m_grid->currentIndex().row(), 3);
        m_events.clear();

        host::testing::pressKey(m_grid.get(), Qt::Key_Down);
        QCOMPARE(m_set->currentRow(), 4);
        // Exactly one event: the grid following the set it has just moved must not move it a
        // second time.
        QCOMPARE(m_events, QStringList{QStringLiteral("afterScroll 4")});

        // Tab moves between columns on the same row: no move of the set.
        const int column = m_grid->SelectedIndex();
        host::testing::pressKey(m_grid.get(), Qt::Key_Tab);
        QCOMPARE(m_grid->SelectedIndex(), column + 1);
        QCOMPARE(m_set->currentRow(), 4);
        QCOMPARE(m_events.size(), 1);
    }

    void gridWaitsWhileTheSetsViewsAreSuspended()
    {
        m_set->moveTo(1);
        // From here the set moves and filters on its own while the grid keeps row 1 and its six
        // rows, until enableControls() lets it catch up.
        m_set->disableControls();
        m_set->moveTo(4);
        m_set->setFilter(QStringLiteral("CODE = '0004'"));
        m_set->setFiltered(true);
        QCOMPARE(m_grid->currentIndex().row(), 1);
        QCOMPARE(m_grid->model()->rowCount(), 6);
        int drawn = 0;
        m_grid->onDrawColumnCell = [&](QObject *, const QRect &, int, host::GridColumn *,
                                       host::GridDrawState) { ++drawn; };
        // The window losing and regaining activation repaints a grid; a
        // suspended one paints nothing.
        QEvent activation(QEvent::ActivationChange); // sendEvent does not take it over
        QCoreApplication::sendEvent(m_grid.get(), &activation);
        // repaint() draws before it returns, where update() would only schedule the drawing, so
        // the count can be compared at once.
        m_grid->viewport()->repaint();
        QCOMPARE(drawn, 0);
        m_set->enableControls();
        m_grid->viewport()->repaint();
        QVERIFY(drawn > 0);
        // The filter leaves only the record "0004", which thus becomes row 0.
        QCOMPARE(m_grid->model()->rowCount(), 1);
        QCOMPARE(m_grid->currentIndex().row(), 0);
        QCOMPARE(m_grid->SelectedField().asString(), QStringLiteral("N"));
    }

    // The field's exit rule refuses the code and keeps the focus: the click
    // that would have left it neither moves the row nor clicks a cell.
    void clickRefusedByTheFieldsExitRuleDoesNothing()
    {
        QWidget window;
        window.resize(450, 300);
        auto *code = new host::Edit(&window);
        code->setGeometry(5, 5, 60, 21);
        auto *grid = new host::DataGrid(&window);
        grid->setGeometry(5, 40, 420, 220);
        grid->addColumn(QStringLiteral("CODE"));
        grid->addColumn(QStringLiteral("NAME"));
        // This grid shares the source with the one from init(), so a move made by either would
        // show in the same set.
        grid->setDataSource(m_source.get());
        int cellClicks = 0;
        int doubleClicks = 0;
        grid->onCellClick = [&](host::GridColumn *) { ++cellClicks; };
        grid->onDblClick = [&](QObject *) { ++doubleClicks; };
        // Takes the focus back first and then aborts, the way a validation rule refuses to let the
        // user leave.
        code->onExit = [code](QObject *) {
            code->SetFocus();
            host::ShowErrorAndAbort(QStringLiteral("Filial não cadastrada"));
        };
        QVERIFY(host::testing::showAndActivate(&window));
        host::testing::focusByUser(code);
        m_events.clear();

        const QPoint cell = grid->visualRect(grid->model()->index(3, 1)).center();
        host::testing::click(grid->viewport(), cell);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(QApplication::focusWidget(), code);
        QCOMPARE(m_set->currentRow(), 0);
        QCOMPARE(m_events, QStringList());
        QCOMPARE(cellClicks, 0);
        QCOMPARE(doubleClicks, 0);
        // Looks for the text and not for an exact list, because the click and the double click may
        // each bring the message.
        QVERIFY(m_presenter->get()->texts().contains(QStringLiteral("Filial não cadastrada")));
    }

    void cellClickComesAfterTheMove()
    {
        // Records the row and the field as the handler finds them, which shows whether the move
        // was complete when the event came.
        m_grid->onCellClick = [this](host::GridColumn *column) {
            m_events << QStringLiteral("cellClick %1 row %2 selected %3")
                            .arg(column->FieldName())
                            .arg(m_set->currentRow())
                            .arg(m_grid->SelectedField().fieldName());
        };
        host::testing::click(m_grid->viewport(), cellCenter(2, 2));
        // The order is the point: the set has reached row 2 and NAME is the selected field before
        // the cell click is announced.
        QCOMPARE(m_events, (QStringList{QStringLiteral("afterScroll 2"),
                                        QStringLiteral("cellClick NAME row 2 selected NAME")}));

        // A click on the same row only changes the column.
        m_events.clear();
        host::testing::click(m_grid->viewport(), cellCenter(2, 0));
        QCOMPARE(m_events, QStringList{QStringLiteral("cellClick IDMARCADO row 2 selected IDMARCADO")});
    }

    void failedMoveShowsOneErrorAndNoCellClick()
    {
        // Replaces the handler from init(), so the move itself fails after the user's click.
        m_set->afterScroll = [](records::RecordSet &) {
            throw host::Failure(QStringLiteral("falhou o movimento"));
        };
        int clicks = 0;
        m_grid->onCellClick = [&](host::GridColumn *) { ++clicks; };
        host::testing::click(m_grid->viewport(), cellCenter(3, 1));
        host::testing::settle();
        QCOMPARE(clicks, 0);
        QCOMPARE((*m_presenter)->textsOf(host::Presenter::Kind::Error),
                 QStringList{QStringLiteral("falhou o movimento")});
        // The grid shows the row the set is on.
        QCOMPARE(m_grid->currentIndex().row(), m_set->currentRow());
    }

    void titleClickLeavesTheCurrentCell()
    {
        m_set->moveTo(1);
        const QModelIndex before = m_grid->currentIndex();
        QStringList titles;
        m_grid->onTitleClick = [&](host::GridColumn *column) { titles << column->FieldName(); };
        QHeaderView *header = m_grid->horizontalHeader();
        // The middle of the fourth title, in the header viewport's coordinates, well away from the
        // edges where a press would resize the column.
        const int x = header->sectionViewportPosition(3) + header->sectionSize(3) / 2;
        host::testing::click(header->viewport(), QPoint(x, header->height() / 2));
        QCOMPARE(titles, QStringList{QStringLiteral("STATUS")});
        // Qt's own table selects the column when its header is pressed and thereby moves the
        // current cell; the grid must not.
        QCOMPARE(m_grid->currentIndex(), before);
        QCOMPARE(m_set->currentRow(), 1);
    }

    void keyDownAndCtrlDelete_data()
    {
        // Key and modifiers travel as plain integers and are turned back into Qt's types when the
        // key is pressed. The expected code is the number the handler sees, such as 46 for Delete,
        // and not Qt's own value.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("clearKey");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<int>("rowsLeft");

        const int ctrl = Qt::ControlModifier;
        // A handler that sets the key to 0 has dealt with it: no question is asked and the six
        // rows stay, although the answer would have been yes.
        QTest::newRow("Ctrl+Delete with the key cleared")
            << int(Qt::Key_Delete) << ctrl << true << true << 46 << false << 6;
        QTest::newRow("Ctrl+Delete confirmed") << int(Qt::Key_Delete) << ctrl << false << true << 46
                                               << true << 5;
        QTest::newRow("Ctrl+Delete refused") << int(Qt::Key_Delete) << ctrl << false << false << 46
                                             << true << 6;
        // Without Ctrl the key reaches the handler but deletes nothing and asks nothing.
        QTest::newRow("Delete alone") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false
                                      << true << 46 << false << 6;
        QTest::newRow("Ctrl+L") << int(Qt::Key_L) << ctrl << false << true << 76 << false << 6;
    }

    void keyDownAndCtrlDelete()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, clearKey);
        QFETCH(bool, answer);
        QFETCH(int, expectedCode);
        QFETCH(bool, asked);
        QFETCH(int, rowsLeft);

        // The current record is the one to be deleted, here the one with code "0002".
        m_set->moveTo(2);
        (*m_presenter)->answers = {answer};
        QList<int> codes;
        QObjectList senders;
        bool ctrlSeen = false;
        m_grid->onKeyDown = [&](QObject *sender, quint16 &code, host::ShiftState shift) {
            senders << sender;
            // Noted before the handler may clear it, so the list shows what the grid passed in.
            codes << code;
            // Overwritten at every call, so it ends with the state seen by the last key and not by
            // Ctrl's own press.
            ctrlSeen = shift.testFlag(host::ShiftKey::Ctrl);
            if (clearKey)
                code = 0;
        };
        host::testing::pressKey(m_grid.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // Ctrl itself goes down first, as on a keyboard.
        const QList<int> expectedCodes = modifiers == Qt::ControlModifier
                                             ? QList<int>{17, expectedCode}
                                             : QList<int>{expectedCode};
        QCOMPARE(codes, expectedCodes);
        QCOMPARE(senders, QObjectList(expectedCodes.size(), m_grid.get()));
        QCOMPARE(ctrlSeen, modifiers == Qt::ControlModifier);
        QCOMPARE((*m_presenter)->questions,
                 asked ? QStringList{QStringLiteral("Excluir registro?")} : QStringList{});
        QCOMPARE(m_set->recordCount(), rowsLeft);
        if (rowsLeft == 5) {
            // With "0002" gone, the next record has moved up into row 2; the second argument is
            // the CODE field.
            QCOMPARE(m_set->value(2, 1).toString(), QStringLiteral("0003"));
            QCOMPARE(m_grid->model()->rowCount(), 5);
        }
    }

    void clearedKeyStopsNavigation()
    {
        m_set->moveTo(1);
        m_grid->onKeyDown = [](QObject *, quint16 &key, host::ShiftState) {
            // Only Down, which arrives as 40, is cleared. Up must still move, from row 1 to row 0,
            // so the grid goes on handling keys the handler leaves alone.
            if (key == 40)
                key = 0;
        };
        host::testing::pressKey(m_grid.get(), Qt::Key_Down);
        QCOMPARE(m_set->currentRow(), 1);
        host::testing::pressKey(m_grid.get(), Qt::Key_Up);
        QCOMPARE(m_set->currentRow(), 0);
    }

    void failingKeyHandlerStopsTheGridsAction()
    {
        m_set->moveTo(1);
        m_grid->onKeyDown = [](QObject *, quint16 &, host::ShiftState) {
            host::ShowErrorAndAbort(QStringLiteral("tecla recusada"));
        };
        host::testing::pressKey(m_grid.get(), Qt::Key_Down);
        // A handler that throws counts like one that cleared the key. The error ends in the
        // presenter and does not travel through pressKey().
        QCOMPARE(m_set->currentRow(), 1);
        QCOMPARE((*m_presenter)->texts(), QStringList{QStringLiteral("tecla recusada")});
    }

    void doubleClick()
    {
        int doubles = 0;
        int clicks = 0;
        QObject *sender = nullptr;
        m_grid->onDblClick = [&](QObject *s) {
            ++doubles;
            sender = s;
        };
        m_grid->onCellClick = [&](host::GridColumn *) { ++clicks; };
        doubleClickAsAMouse(m_grid->viewport(), cellCenter(4, 3));
        QCOMPARE(doubles, 1);
        QCOMPARE(sender, m_grid.get());
        // The first press has already moved the set, so the double-click handler can rely on the
        // clicked row being current.
        QCOMPARE(m_set->currentRow(), 4);
        QCOMPARE(m_grid->SelectedField().fieldName(), QStringLiteral("STATUS"));
        QCOMPARE(clicks, 2); // each release is a click, the second one's too
    }

    void drawCellReadsThePaintedRowOnTheCellsBackground()
    {
        m_set->moveTo(1);
        // Makes NAME in row 1 the current cell, the only one that may be painted as selected.
        m_grid->setSelectedIndex(2);
        QVERIFY(m_grid->hasFocus());
        // What the handler saw for one cell. It is compared after painting, because a failed
        // QCOMPARE inside the handler would only leave the handler and not the test.
        struct Painted
        {
            int row;
            QString value;
            QColor brush;
            bool selected;
        };
        QList<Painted> painted;
        QStringList wrongArguments;
        m_grid->onDrawColumnCell = [&](QObject *sender, const QRect &rect, int dataCol,
                                       host::GridColumn *column, host::GridDrawState state) {
            if (sender != m_grid.get() || dataCol != column->Index())
                wrongArguments << QStringLiteral("%1 at %2").arg(dataCol).arg(column->Index());
            // NAME holds the row number in its text, so its value tells which record was read.
            if (column->FieldName() != QLatin1String("NAME"))
                return;
            host::DataGrid *grid = static_cast<host::DataGrid *>(sender);
            // The row comes from the position on screen and the value from the column's field.
            // They agree only if the field reads the painted row while the set stays on row 1.
            painted.append({m_grid->rowAt(rect.center().y()), column->Field().asString(),
                            grid->canvas().brushColor(),
                            state.testFlag(host::GridDrawFlag::Selected)});
        };
        // Renders the viewport at once, so the handler has run for the visible cells when the call
        // returns.
        m_grid->viewport()->grab();
        QCOMPARE(wrongArguments, QStringList());
        // At least six and not exactly six, as a row may be painted more than once.
        QVERIFY(painted.size() >= 6);
        for (const Painted &p : painted) {
            QCOMPARE(p.value, QStringLiteral("Nome %1").arg(p.row));
            QCOMPARE(p.selected, p.row == 1);
            QCOMPARE(p.brush, p.row == 1 ? host::clHighlight : host::clInfoBk);
        }
        // The set's own fields read the current row again afterwards.
        QCOMPARE(m_set->fieldByName(QStringLiteral("NAME")).asString(), QStringLiteral("Nome 1"));
    }

    void drawCellRunsAfterTheDefaultDrawing()
    {
        // Leaves off the last pixel column and row, where the grid lines run; with them no cell
        // would be uniform.
        const QRect cell = m_grid->visualRect(m_grid->model()->index(3, 2)).adjusted(0, 0, -1, -1);
        QVERIFY(!isUniform(m_grid->viewport()->grab().toImage(), cell)); // the text is there

        m_grid->onDrawColumnCell = [](QObject *sender, const QRect &rect, int,
                                      host::GridColumn *, host::GridDrawState) {
            // No brush is set, so the fill uses the one the grid prepared, the cell's own
            // background. Row 3 is not current, hence clInfoBk. The fill hides the text only if it
            // comes after the default drawing.
            static_cast<host::DataGrid *>(sender)->canvas().FillRect(rect);
        };
        const QImage covered = m_grid->viewport()->grab().toImage();
        QVERIFY(isUniform(covered, cell));
        QCOMPARE(covered.pixelColor(cell.center()), host::clInfoBk);
    }

    void failingDrawHandlerIsReportedOnce()
    {
        int calls = 0;
        m_grid->onDrawColumnCell = [&](QObject *, const QRect &, int, host::GridColumn *,
                                       host::GridDrawState) {
            ++calls;
            throw host::Failure(QStringLiteral("desenho falhou"));
        };
        // Painted twice, with six rows of four cells each time. The first failure must silence the
        // handler for the remaining cells and for the second painting, or one error would bring a
        // flood of messages.
        m_grid->viewport()->grab();
        m_grid->viewport()->grab();
        host::testing::settle();
        QCOMPARE(calls, 1);
        QCOMPARE((*m_presenter)->texts(), QStringList{QStringLiteral("desenho falhou")});
    }

    void hiddenColumnsAndAutomaticColumns()
    {
        m_grid->column(1)->setVisible(false);
        QVERIFY(m_grid->isColumnHidden(1));

        host::DataGrid plain;
        // With no columns added, the grid makes one for each field, in the order of the layout.
        plain.setDataSource(m_source.get());
        QCOMPARE(plain.columnCount(), 4);
        QCOMPARE(plain.column(2)->FieldName(), QStringLiteral("NAME"));
    }

    void closedSetShowsNoRows()
    {
        m_set->close();
        QCOMPARE(m_grid->model()->rowCount(), 0);
        QVERIFY(!m_grid->currentIndex().isValid());
        // The selected column still knows its field when there is no current record.
        QCOMPARE(m_grid->SelectedField().fieldName(), QStringLiteral("IDMARCADO"));
        int deletes = 0;
        m_grid->onKeyDown = [&](QObject *, quint16 &key, host::ShiftState) {
            // Counts 46 alone, since the press of Ctrl also reaches the handler.
            deletes += key == 46 ? 1 : 0;
        };
        host::testing::pressKey(m_grid.get(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(deletes, 1);
        // The handler gets its key, but with no record to delete there is nothing to ask about.
        QVERIFY((*m_presenter)->questions.isEmpty());
    }

    void defaultWidthFollowsWhatItIsMeasuredFrom()
    {
        // The grid keeps the width it measured; each thing the width is
        // measured from must still count.
        const auto expected = [this](int column, int characters) {
            const host::GridColumn *c = m_grid->column(column);
            // The wider of two measures: the field's size in average characters plus 6, or the
            // title plus 8. At 7 pixels a character a field of 20 needs 7 * 20 + 6 = 146, so a
            // title of 150 pixels would win with 158.
            return std::max(QFontMetrics(m_grid->font()).averageCharWidth() * characters + 6,
                            QFontMetrics(c->titleFont()).horizontalAdvance(c->titleCaption()) + 8);
        };
        QCOMPARE(m_grid->columnWidth(2), expected(2, 20));

        m_grid->column(2)->setTitleCaption(QStringLiteral("Nome do produto, como a nota o traz"));
        QCOMPARE(m_grid->columnWidth(2), expected(2, 20));
        // Makes sure the new title really is the wider measure; otherwise the comparison above
        // would pass even if the title were ignored.
        QVERIFY(m_grid->columnWidth(2) > QFontMetrics(m_grid->font()).averageCharWidth() * 20 + 6);

        QFont larger = m_grid->font();
        larger.setPointSize(larger.pointSize() * 2);
        m_grid->column(2)->setTitleFont(larger);
        QCOMPARE(m_grid->columnWidth(2), expected(2, 20));
        // Changes the font the characters are measured in, so the width kept from before must be
        // given up, here for a column whose title font was not touched.
        m_grid->setFont(larger);
        QCOMPARE(m_grid->columnWidth(1), expected(1, 4));

        // Another set under the same source, its fields in another order:
        // the field's size counts.
        records::Layout wider = layout();
        wider.fields[1].size = 30;
        // CODE, now of size 30, moves to position 2 while column 1 stays bound to it by name. A
        // lookup by position would find NAME there and measure 20 characters.
        std::swap(wider.fields[1], wider.fields[2]);
        records::RecordSet other(wider);
        records::Packet packet;
        packet.fields = wider.fields;
        // The packet has fields but no rows: the width depends on the field's size and not on the
        // data.
        other.setData(packet);
        m_source->setDataSet(&other);
        QCOMPARE(m_grid->columnWidth(1), expected(1, 30));
        // The source must let go of the local set before it is destroyed at the end of the test.
        // The width has to return to that of four characters as well.
        m_source->setDataSet(m_set.get());
        QCOMPARE(m_grid->columnWidth(1), expected(1, 4));
    }

private:
    // What a mouse sends: press, release, double click, release.
    static void doubleClickAsAMouse(QWidget *widget, QPoint position)
    {
        QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, position);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
        QTest::mouseDClick(widget, Qt::LeftButton, Qt::NoModifier, position);
        QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, position);
        // Lets anything the grid put off until after the mouse events run before the test looks at
        // the result.
        host::testing::settle();
    }

    QPoint cellCenter(int row, int column) const
    {
        // In viewport coordinates, so clicks go to the viewport. The cell must be in view.
        return m_grid->visualRect(m_grid->model()->index(row, column)).center();
    }

    static bool isUniform(const QImage &image, const QRect &rect)
    {
        // Compares with the top left pixel, so the rectangle must lie inside the image and must
        // not be empty. It is used in image pixels as it stands, which fits a grab at a pixel
        // ratio of 1.
        const QColor first = image.pixelColor(rect.topLeft());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) != first)
                    return false;
        return true;
    }

    // Declared in the order of creation, so that destruction, which runs backwards, would also
    // take the grid before its source and set.
    std::unique_ptr<PresenterScope> m_presenter;
    std::unique_ptr<records::RecordSet> m_set;
    std::unique_ptr<records::DataSource> m_source;
    std::unique_ptr<host::DataGrid> m_grid;
    // One list shared by afterScroll and the handlers the tests attach, so their order relative to
    // each other can be compared.
    QStringList m_events;
};

QTEST_MAIN(TestDataGrid)
#include "tst_datagrid.moc"
