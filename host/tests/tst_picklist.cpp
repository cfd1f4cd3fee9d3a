// PickFromList: what it writes into the list, for the choices a clerk makes.

#include "host/errors.h"
#include "host/picklist.h"
#include "host/testing/recordingpresenter.h"

#include "records/datasource.h"
#include "records/packet.h"
#include "records/recordset.h"

#include <QTest>

#include <optional>

using host::testing::PresenterScope;

Q_DECLARE_METATYPE(std::optional<QList<int>>)

namespace {

records::Layout layout()
{
    records::Layout l;
    records::FieldDef code;
    code.name = QStringLiteral("CDTIPOOPER");
    code.size = 2;
    code.displayLabel = QStringLiteral("Código");
    records::FieldDef name;
    name.name = QStringLiteral("NMTIPOOPER");
    name.size = 30;
    name.displayLabel = QStringLiteral("Nome");
    l.fields = {code, name};
    return l;
}

// Operation types 01, 03, 05, 07 in this order.
records::Packet types()
{
    records::Packet p;
    p.fields = layout().fields;
    for (const char *code : {"01", "03", "05", "07"})
        p.rows.append({QString::fromLatin1(code), QStringLiteral("Tipo %1").arg(QLatin1String(code))});
    return p;
}

} // namespace

class TestPickFromList : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_set = std::make_unique<records::RecordSet>(layout());
        m_set->setData(types());
        m_set->moveTo(2);
        m_source.setDataSet(m_set.get());
        m_scrolls = 0;
        m_set->afterScroll = [this](records::RecordSet &) { ++m_scrolls; };
    }

    void results_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<std::optional<QList<int>>>("choice");
        QTest::addColumn<QList<int>>("preselected");
        QTest::addColumn<QString>("expected");
        using Rows = QList<int>;

        QTest::newRow("chosen rows in the set's order")
            << QStringLiteral("T") << false << std::optional<Rows>(Rows{3, 0, 2}) << Rows{}
            << QStringLiteral("01,05,07");
        QTest::newRow("nothing chosen writes T")
            << QStringLiteral("01,03") << false << std::optional<Rows>(Rows{}) << Rows{0, 1}
            << QStringLiteral("T");
        QTest::newRow("cancel leaves the list")
            << QStringLiteral("03, 07") << false << std::optional<Rows>() << Rows{1, 3}
            << QStringLiteral("03, 07");
        QTest::newRow("a row chosen twice counts once")
            << QString() << false << std::optional<Rows>(Rows{1, 1}) << Rows{}
            << QStringLiteral("03");
        QTest::newRow("flag checks every row when the list is T")
            << QStringLiteral("T") << true << std::optional<Rows>(Rows{0, 1, 2, 3})
            << Rows{0, 1, 2, 3} << QStringLiteral("01,03,05,07");
        QTest::newRow("flag leaves a picked list as it is")
            << QStringLiteral("05") << true << std::optional<Rows>(Rows{2}) << Rows{2}
            << QStringLiteral("05");
    }

    void results()
    {
        QFETCH(QString, list);
        QFETCH(bool, flag);
        QFETCH(std::optional<QList<int>>, choice);
        QFETCH(QList<int>, preselected);
        QFETCH(QString, expected);

        PresenterScope presenter;
        presenter->rowsAnswers = {choice};
        const bool confirmed = host::PickFromList(&m_source, QStringLiteral("CDTIPOOPER"),
                                                  QStringLiteral("Tipo de Operação"), flag, list);
        QCOMPARE(confirmed, choice.has_value());
        QCOMPARE(list, expected);
        QCOMPARE(presenter->choices.size(), 1);
        const auto &asked = presenter->choices.first();
        QCOMPARE(asked.title, QStringLiteral("Tipo de Operação"));
        QCOMPARE(asked.rows, 4);
        QVERIFY(asked.multiple);
        QCOMPARE(asked.preselected, preselected);
        // The set was read, not moved.
        QCOMPARE(m_set->currentRow(), 2);
        QCOMPARE(m_scrolls, 0);
    }

    void emptySetTellsTheClerkAndKeepsTheList()
    {
        PresenterScope presenter;
        m_set->emptyDataSet();
        QString list = QStringLiteral("01");
        QVERIFY(!host::PickFromList(&m_source, QStringLiteral("CDTIPOOPER"), QStringLiteral("x"),
                                    false, list));
        QCOMPARE(list, QStringLiteral("01"));
        QCOMPARE(presenter->textsOf(host::Presenter::Kind::Information),
                 QStringList{QStringLiteral("Não há registros cadastrados")});
        QVERIFY(presenter->choices.isEmpty());
    }

    void unknownKeyFieldIsRefused()
    {
        PresenterScope presenter;
        QString list = QStringLiteral("01");
        bool failed = false;
        try {
            host::PickFromList(&m_source, QStringLiteral("NOPE"), QStringLiteral("x"), false, list);
        } catch (const host::Failure &failure) {
            failed = failure.message().contains(QLatin1String("NOPE"));
        }
        QVERIFY(failed);
        QCOMPARE(list, QStringLiteral("01"));
    }

private:
    std::unique_ptr<records::RecordSet> m_set;
    records::DataSource m_source;
    int m_scrolls = 0;
};

QTEST_MAIN(TestPickFromList)
#include "tst_picklist.moc"
