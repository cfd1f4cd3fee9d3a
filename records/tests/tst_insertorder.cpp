// Rows inserted into a set ordered by its index fields land where the order
// puts them (after rows with equal keys), whether the set is watched by a
// view (placed at each post) or not (placed once, before the order is
// read): the same operations give the same rows, positions and packets.

#include "fixtures.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// A seeded mix of inserts, edits of the current row and reads of the
// position, a walk now and then; returns what was seen.
// Group texts that order alike or not in UTF-8 and UTF-16, of every
// length class the order treats apart; a null one among them.
const QStringList groups = {QString(), QStringLiteral(""), QStringLiteral("g1"), QStringLiteral("g10"),
                            QStringLiteral("g1") + QChar(0), QStringLiteral("\u00e7"),
                            QStringLiteral("gggggggg"), QStringLiteral("\U0001F600"),
                            QStringLiteral("\uFF61"), QStringLiteral("g2")};

void setGroup(records::RecordSet &set, QRandomGenerator &random)
{
    const QString group = groups.at(int(random.bounded(quint32(groups.size()))));
    if (group.isNull())
        set.fieldByName(QStringLiteral("G")).setValue(QVariant());
    else
        set.fieldByName(QStringLiteral("G")).setAsString(group);
}

QStringList exercise(records::RecordSet &set, quint32 seed)
{
    QRandomGenerator random(seed);
    QStringList seen;
    for (int step = 0; step < 400; ++step) {
        const int what = int(random.bounded(10));
        if (what < 7) {
            set.insert();
            set.fieldByName(QStringLiteral("K")).setAsString(QStringLiteral("k%1").arg(step));
            setGroup(set, random);
            set.fieldByName(QStringLiteral("V")).setAsFloat(step);
            set.post();
            seen << set.fieldByName(QStringLiteral("K")).asString();
        } else if (what == 7) {
            seen << QString::number(set.currentRow());
        } else if (what == 8 && !set.isEmpty()) {
            set.edit();
            setGroup(set, random);
            set.post();
            seen << QString::number(set.currentRow());
        } else {
            seen << fixtures::walk(set).join(u',');
        }
    }
    return seen;
}

records::Layout byGroup()
{
    records::Layout layout = fixtures::keyed({QStringLiteral("G")});
    layout.fields[1].size = 0; // every length
    return layout;
}

} // namespace

class InsertOrderTest : public QObject
{
    Q_OBJECT

private slots:
    void watchedAndUnwatchedSetsAgree_data()
    {
        QTest::addColumn<quint32>("seed");
        for (quint32 seed : {1u, 2u, 3u, 42u, 7u, 99u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void watchedAndUnwatchedSetsAgree()
    {
        QFETCH(quint32, seed);
        records::RecordSet unwatched(byGroup());
        records::RecordSet watched(byGroup());
        records::DataSource view;
        view.setDataSet(&watched);
        for (records::RecordSet *set : {&unwatched, &watched})
            set->setData(fixtures::keyedRows({"a/g3/1", "b/g1/2", "c/g5/3"}));

        QCOMPARE(exercise(unwatched, seed), exercise(watched, seed));
        QCOMPARE(unwatched.data(), watched.data());
        QCOMPARE(fixtures::walk(unwatched), fixtures::walk(watched));
    }

    void rowsWaitingForTheirPlaceAreFilteredInOrder()
    {
        records::RecordSet set(fixtures::keyed({QStringLiteral("G")}));
        set.createDataSet();
        for (const char *row : {"a/y", "b/x", "c/y", "d/x"}) {
            set.insert();
            set.fieldByName(QStringLiteral("K")).setAsString(QString::fromLatin1(row).section(u'/', 0, 0));
            set.fieldByName(QStringLiteral("G")).setAsString(QString::fromLatin1(row).section(u'/', 1));
            set.post();
        }
        // The last row posted is current, at its place.
        QCOMPARE(set.fieldByName(QStringLiteral("K")).asString(), QStringLiteral("d"));
        QCOMPARE(set.currentRow(), 1);
        set.setFilter(QStringLiteral("G = 'x'"));
        set.setFiltered(true);
        QCOMPARE(fixtures::walk(set), (QStringList{"b", "d"}));
        set.setFiltered(false);
        QCOMPARE(fixtures::walk(set), (QStringList{"b", "d", "a", "c"}));
    }
};

QTEST_MAIN(InsertOrderTest)
#include "tst_insertorder.moc"
