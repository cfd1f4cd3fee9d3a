// PickFromList: what it writes into the list, for the choices a clerk makes.

#include "codelists.h"

#include "host/errors.h"
#include "host/picklist.h"

#include <QTest>

#include <optional>

using hosttest::CodeList;
using hosttest::ListRecorderScope;

Q_DECLARE_METATYPE(std::optional<QList<int>>)

class TestPickFromList : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Operation types 01, 05, 07, 12 in this order.
        m_list = std::make_unique<CodeList>(QStringLiteral("CDTIPOOPER"), 2,
                                            QStringLiteral("NMTIPOOPER"),
                                            hosttest::operationTypeRows);
        m_set = &m_list->set;
        m_set->moveTo(2);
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
            << QStringLiteral("01,07,12");
        QTest::newRow("nothing chosen writes T")
            << QStringLiteral("01,05") << false << std::optional<Rows>(Rows{}) << Rows{0, 1}
            << QStringLiteral("T");
        QTest::newRow("cancel leaves the list")
            << QStringLiteral("05, 12") << false << std::optional<Rows>() << Rows{1, 3}
            << QStringLiteral("05, 12");
        QTest::newRow("a row chosen twice counts once")
            << QString() << false << std::optional<Rows>(Rows{1, 1}) << Rows{}
            << QStringLiteral("05");
        QTest::newRow("flag checks every row when the list is T")
            << QStringLiteral("T") << true << std::optional<Rows>(Rows{0, 1, 2, 3})
            << Rows{0, 1, 2, 3} << QStringLiteral("01,05,07,12");
        QTest::newRow("flag leaves a picked list as it is")
            << QStringLiteral("07") << true << std::optional<Rows>(Rows{2}) << Rows{2}
            << QStringLiteral("07");
    }

    void results()
    {
        QFETCH(QString, list);
        QFETCH(bool, flag);
        QFETCH(std::optional<QList<int>>, choice);
        QFETCH(QList<int>, preselected);
        QFETCH(QString, expected);

        ListRecorderScope presenter;
        presenter->rowsAnswers = {choice};
        const bool confirmed = host::PickFromList(&m_list->source, QStringLiteral("CDTIPOOPER"),
                                                  QStringLiteral("Tipo de Operação"), flag, list);
        QCOMPARE(confirmed, choice.has_value());
        QCOMPARE(list, expected);
        QCOMPARE(presenter->choices.size(), 1);
        const auto &asked = presenter->choices.first();
        QCOMPARE(asked.title, QStringLiteral("Tipo de Operação"));
        QCOMPARE(asked.rows, 4);
        QVERIFY(asked.multiple);
        QCOMPARE(asked.preselected, preselected);
        // Every row under the fields' captions, the key first.
        QCOMPARE(presenter->headers, (QStringList{QStringLiteral("Código"), QStringLiteral("Nome")}));
        QCOMPARE(presenter->firstColumn, (QStringList{"01", "05", "07", "12"}));
        // The set was read, not moved.
        QCOMPARE(m_set->currentRow(), 2);
        QCOMPARE(m_scrolls, 0);
    }

    void emptySetTellsTheClerkAndKeepsTheList()
    {
        ListRecorderScope presenter;
        m_set->emptyDataSet();
        QString list = QStringLiteral("01");
        QVERIFY(!host::PickFromList(&m_list->source, QStringLiteral("CDTIPOOPER"), QStringLiteral("x"),
                                    false, list));
        QCOMPARE(list, QStringLiteral("01"));
        QCOMPARE(presenter->textsOf(host::Presenter::Kind::Information),
                 QStringList{QStringLiteral("Não há registros cadastrados")});
        QVERIFY(presenter->choices.isEmpty());
    }

    void unknownKeyFieldIsRefused()
    {
        ListRecorderScope presenter;
        QString list = QStringLiteral("01");
        bool failed = false;
        try {
            host::PickFromList(&m_list->source, QStringLiteral("NOPE"), QStringLiteral("x"), false, list);
        } catch (const host::Failure &failure) {
            failed = failure.message().contains(QLatin1String("NOPE"));
        }
        QVERIFY(failed);
        QCOMPARE(list, QStringLiteral("01"));
    }

private:
    std::unique_ptr<CodeList> m_list;
    records::RecordSet *m_set = nullptr; // the list's
    int m_scrolls = 0;
};

QTEST_MAIN(TestPickFromList)
#include "tst_picklist.moc"
