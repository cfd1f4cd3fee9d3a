// A grid whose set's view updates are suspended shows the picture it had
// when the suspension began, whatever the set does meanwhile, and paints
// from the set again once the suspension ends.

#include "host/datagrid.h"
#include "host/testing/recordingpresenter.h"
#include "host/testing/useractions.h"

#include "records/datasource.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QImage>
#include <QTest>

namespace {

records::Layout layout()
{
    records::Layout l;
    l.name = QStringLiteral("cdsTeste");
    for (const char *name : {"CODE", "STATUS"}) {
        records::FieldDef f;
        f.name = QString::fromLatin1(name);
        f.kind = records::FieldKind::Text;
        f.size = 10;
        l.fields.append(f);
    }
    return l;
}

records::Packet rows(int count)
{
    records::Packet p;
    p.fields = layout().fields;
    for (int i = 0; i < count; ++i)
        p.rows.append({QStringLiteral("C%1").arg(i), QString()});
    return p;
}

} // namespace

class GridPictureTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_set = std::make_unique<records::RecordSet>(layout());
        m_set->setData(rows(8));
        m_source = std::make_unique<records::DataSource>();
        m_source->setDataSet(m_set.get());
        m_grid = std::make_unique<host::DataGrid>();
        m_grid->resize(300, 200);
        m_grid->setDataSource(m_source.get());
        QVERIFY(host::testing::showAndActivate(m_grid.get()));
        host::testing::settle();
    }

    void cleanup()
    {
        m_grid.reset();
        m_source.reset();
        m_set.reset();
    }

    void suspendedGridShowsThePictureFromBefore()
    {
        const QImage before = picture();
        m_set->disableControls();
        // Rows written, filtered away, the current row moved: all under a
        // model that still counts eight rows.
        m_set->moveTo(5);
        m_set->edit();
        m_set->fieldByName(QStringLiteral("STATUS")).setAsString(QStringLiteral("O"));
        m_set->post();
        m_set->setFilter(QStringLiteral("CODE = 'C5'"));
        m_set->setFiltered(true);
        m_grid->viewport()->repaint();
        QCOMPARE(picture(), before);

        m_set->enableControls();
        host::testing::settle();
        const QImage after = picture();
        QVERIFY(after != before);
        QCOMPARE(m_grid->model()->rowCount(), 1);
    }

    void nestedSuspensionsKeepTheFirstPicture()
    {
        const QImage before = picture();
        m_set->disableControls();
        m_set->setFilter(QStringLiteral("CODE = 'C2'"));
        m_set->setFiltered(true);
        m_set->disableControls();
        m_set->enableControls();
        QCOMPARE(picture(), before);
        m_set->enableControls();
        host::testing::settle();
        QVERIFY(picture() != before);
    }

    // A walk that suspends and resumes at every row, without the event
    // loop running between, paints the cells once, not once per row.
    void aWalkWithoutPaintingTakesOnePicture()
    {
        int cellsDrawn = 0;
        m_grid->onDrawColumnCell = [&](QObject *, const QRect &, int, host::GridColumn *,
                                       host::GridDrawState) { ++cellsDrawn; };
        for (int i = 0; i < 50; ++i) {
            m_set->disableControls();
            m_set->moveTo(i % 8);
            m_set->enableControls();
        }
        const int once = cellsDrawn;
        QVERIFY(once > 0);
        QVERIFY(once <= 8 * 2);
    }

private:
    QImage picture() const { return m_grid->viewport()->grab().toImage(); }

    std::unique_ptr<records::RecordSet> m_set;
    std::unique_ptr<records::DataSource> m_source;
    std::unique_ptr<host::DataGrid> m_grid;
};

QTEST_MAIN(GridPictureTest)
#include "tst_gridpicture.moc"
