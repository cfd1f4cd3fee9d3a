// The lookup button's search: before-search, the list of the data source's
// rows, the set left on the chosen row for after-search.

#include "codelists.h"

#include "host/colors.h"
#include "host/errors.h"
#include "host/lookupbutton.h"
#include "host/testing/useractions.h"

#include <QLineEdit>
#include <QTest>

using hosttest::CodeList;

// Each test gets a new window, button and list from init(), presets the recorder's answer where a
// list will appear, clicks, and compares m_events with what the recorder saw.
class TestLookupButton : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_scope = std::make_unique<hosttest::ListRecorderScope>();
        // Borrowed from the scope object, so it is valid until cleanup() resets m_scope.
        m_recorder = m_scope->get();
        m_list = std::make_unique<CodeList>(QStringLiteral("CDFILIAL"), 4,
                                            QStringLiteral("NMFILIAL"), hosttest::branchRows);
        m_set = &m_list->set;
        // The set starts closed, so rows can be listed only after a before-search handler has
        // opened it.
        m_set->close();
        m_window = std::make_unique<QWidget>();
        // The edit and the button are children of the window and are deleted with it; the members
        // are plain pointers for the tests' use.
        m_edit = new QLineEdit(m_window.get());
        m_button = new host::LookupButton(m_window.get());
        m_button->setObjectName(QStringLiteral("btpPesqFilSaid"));
        // The hint also serves as the title of the list, which chosenRowReachesAfterSearch()
        // checks.
        m_button->SetHint(QStringLiteral("Pesquisar"));
        m_button->setAssociatedControl(m_edit);
        m_button->setDataSource(&m_list->source);
        m_events.clear();
        // The receipt window's handlers: open every row before, read the row
        // after. What they were given goes into the log the tests compare.
        m_button->onBeforeSearch = [this](QObject *sender, bool &flag) {
            // The flag must arrive as true; a handler that sets it to false stops the search, as
            // flagClearedEndsTheSearch() shows.
            m_events << (sender == m_button && flag ? QStringLiteral("before")
                                                    : QStringLiteral("before, wrong arguments"));
            m_set->close();
            m_set->setData(m_list->packet());
        };
        m_button->onAfterSearch = [this](QObject *sender) {
            if (sender != m_button)
                m_events << QStringLiteral("after from another sender");
            // The field gives the value of the current row, so the logged code tells which row the
            // search left the set on.
            m_events << QStringLiteral("after %1").arg(
                m_set->fieldByName(QStringLiteral("CDFILIAL")).asString());
            m_edit->setText(m_set->fieldByName(QStringLiteral("CDFILIAL")).asString());
        };
        QVERIFY(host::testing::showAndActivate(m_window.get()));
    }

    void cleanup()
    {
        // The window goes first because its button points to the source inside m_list and its
        // handlers use m_set. The recorder goes last, after everything that could still report to
        // it.
        m_window.reset();
        m_list.reset();
        m_scope.reset();
    }

    void chosenRowReachesAfterSearch()
    {
        // Row answers count from zero, so 2 picks the third row, "0003". The same 2 must then be
        // the set's current row.
        m_recorder->rowAnswers = {2};
        host::testing::click(m_button);
        QCOMPARE(m_events, (QStringList{QStringLiteral("before"), QStringLiteral("after 0003")}));
        QCOMPARE(m_edit->text(), QStringLiteral("0003"));
        QCOMPARE(m_set->currentRow(), 2);
        QCOMPARE(m_recorder->headers, (QStringList{QStringLiteral("Código"), QStringLiteral("Nome")}));
        QCOMPARE(m_recorder->firstColumn, (QStringList{"0001", "0002", "0003"}));
        QCOMPARE(m_recorder->choices.size(), 1);
        QCOMPARE(m_recorder->choices.first().title, QStringLiteral("Pesquisar"));
        QCOMPARE(m_recorder->choices.first().rows, 3);
        QVERIFY(m_recorder->texts().isEmpty());
    }

    void cancelledSearchStops()
    {
        // An answer of -1 stands for leaving the list without a choice. Before-search has already
        // run by then, so its event is logged, but the set stays on row 0 and the edit stays
        // empty.
        m_recorder->rowAnswers = {-1};
        host::testing::click(m_button);
        QCOMPARE(m_events, QStringList{QStringLiteral("before")});
        QCOMPARE(m_set->currentRow(), 0);
        QVERIFY(m_edit->text().isEmpty());
    }

    void emptyListText_data()
    {
        QTest::addColumn<QString>("own");
        QTest::addColumn<QString>("shown");
        // An empty own text selects the button's built-in message instead of showing a blank one.
        QTest::newRow("default") << QString() << QStringLiteral("Não há registros cadastrados");
        QTest::newRow("own text") << QStringLiteral("Não há filial cadastrada")
                                  << QStringLiteral("Não há filial cadastrada");
    }

    void emptyListText()
    {
        QFETCH(QString, own);
        QFETCH(QString, shown);
        m_button->setEmptyListText(own);
        // Replaces the handler from init() with one that opens the set without rows and logs
        // nothing. An empty m_events afterwards therefore means that after-search did not run.
        m_button->onBeforeSearch = [this](QObject *, bool &) {
            m_set->close();
            m_set->createDataSet();
        };
        host::testing::click(m_button);
        QCOMPARE(m_recorder->textsOf(host::Presenter::Kind::Information), QStringList{shown});
        QVERIFY(m_recorder->choices.isEmpty());
        QVERIFY(m_events.isEmpty());
    }

    void flagClearedEndsTheSearch()
    {
        // The set is still closed here, yet no message about an empty list may appear: the cleared
        // flag ends the search before the rows are looked at.
        m_button->onBeforeSearch = [](QObject *, bool &flag) { flag = false; };
        host::testing::click(m_button);
        QVERIFY(m_recorder->choices.isEmpty());
        QVERIFY(m_recorder->texts().isEmpty());
    }

    // The same failure takes two routes. A user's click ends in an error message, since no caller
    // could catch it, while Click() called from code lets the exception through to the caller.
    void failureByUserIsReportedFromCodeItTravels()
    {
        m_button->onBeforeSearch = [](QObject *, bool &) {
            throw host::Failure(QStringLiteral("consulta falhou"));
        };
        host::testing::click(m_button);
        QCOMPARE(m_recorder->textsOf(host::Presenter::Kind::Error),
                 QStringList{QStringLiteral("consulta falhou")});
        QVERIFY(m_recorder->choices.isEmpty());

        bool travelled = false;
        try {
            m_button->Click();
        } catch (const host::Failure &) {
            travelled = true;
        }
        QVERIFY(travelled);
        // Still one error, the one from the user's click: the failure that travelled was not
        // reported as well.
        QCOMPARE(m_recorder->textsOf(host::Presenter::Kind::Error).size(), 1);
    }

    void boundClickReplacesTheSearch()
    {
        QStringList clicks;
        // With onClick set, both the user's click and Click() run this handler in place of the
        // search, so the log must hold two entries.
        m_button->onClick = [&](QObject *sender) {
            clicks << (sender == m_button ? QStringLiteral("click") : QStringLiteral("another sender"));
        };
        host::testing::click(m_button);
        m_button->Click();
        QCOMPARE(clicks, (QStringList{QStringLiteral("click"), QStringLiteral("click")}));
        QVERIFY(m_events.isEmpty()); // no before-search, no list, no after-search
        QVERIFY(m_recorder->choices.isEmpty());
        QVERIFY(m_recorder->texts().isEmpty());
    }

    void disabledButtonIgnoresTheClerkAndKeepsTheFocus()
    {
        m_edit->setFocus();
        host::testing::settle();
        QCOMPARE(m_button->focusPolicy(), Qt::NoFocus);
        // The first click is on the enabled button and runs a whole search, for which the list
        // needs an answer. The edit must have the focus again afterwards.
        m_recorder->rowAnswers = {0};
        host::testing::click(m_button);
        QCOMPARE(QApplication::focusWidget(), m_edit);

        // Drops the events of that first search, so anything found after the next click would come
        // from the disabled button.
        m_events.clear();
        m_button->SetEnabled(false);
        host::testing::click(m_button);
        QVERIFY(m_events.isEmpty());
        QCOMPARE(m_button->size(), QSize(21, 21));
    }

    void twoStatePicture()
    {
        const QImage enabled = host::LookupButton::glyph(true);
        const QImage disabled = host::LookupButton::glyph(false);
        QCOMPARE(enabled.size(), QSize(16, 16));
        QCOMPARE(disabled.size(), QSize(16, 16));
        QCOMPARE(enabled.pixelColor(0, 0), host::clOlive); // transparent background
        // Counts the pixels for which the given test holds; the checks below compare such totals
        // instead of exact pictures.
        auto count = [](const QImage &image, auto test) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += test(image.pixelColor(x, y)) ? 1 : 0;
            return n;
        };
        auto yellow = [](const QColor &c) { return c == QColor(255, 255, 0); };
        auto coloured = [](const QColor &c) {
            return c != host::clOlive && c.red() != c.green();
        };
        QVERIFY(count(enabled, yellow) > 10);
        QCOMPARE(count(disabled, coloured), 0); // grey only, besides olive
        // Equal olive totals mean that both pictures leave the same number of background pixels,
        // so the disabled one changes colours without gaining or losing drawn area.
        QCOMPARE(count(disabled, [](const QColor &c) { return c == host::clOlive; }),
                 count(enabled, [](const QColor &c) { return c == host::clOlive; }));
    }

private:
    // Members are destroyed in reverse order, so window, list and scope would go in the same order
    // as in cleanup(). Keep this order when adding members.
    std::unique_ptr<hosttest::ListRecorderScope> m_scope;
    hosttest::ListRecorder *m_recorder = nullptr;
    std::unique_ptr<CodeList> m_list;
    records::RecordSet *m_set = nullptr; // the list's
    std::unique_ptr<QWidget> m_window;
    QLineEdit *m_edit = nullptr;
    host::LookupButton *m_button = nullptr;
    QStringList m_events;
};

QTEST_MAIN(TestLookupButton)
#include "tst_lookupbutton.moc"
