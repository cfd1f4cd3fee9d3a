/*
 * Checks that a ControlsGuard suspends the view updates of its record sets and ends exactly the
 * suspensions it began. Each ShownSet pairs an open set with a data source that writes the set's
 * name to a shared log at every refresh, so the log shows when and in which order the sets
 * resumed. Most tests let the guard's scope end, normally or through an exception, and then look
 * at the sets and the log.
 */
#include "host/errors.h"
#include "host/guards.h"

#include "records/datasource.h"
#include "records/recordset.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

records::Layout oneField()
{
    records::Layout layout;
    layout.name = QStringLiteral("T");
    records::FieldDef field;
    field.name = QStringLiteral("IDMARCADO");
    field.size = 1;
    layout.fields = {field};
    return layout;
}

// An open set with one row and a data source that logs its refreshes.
struct ShownSet
{
    // Declared before source, so the source is destroyed first and does not outlast the set it
    // points to.
    records::RecordSet set{oneField()};
    records::DataSource source;
    QStringList *log;
    QString name;

    ShownSet(const QString &setName, QStringList *sharedLog)
        : log(sharedLog)
        , name(setName)
    {
        set.createDataSet();
        set.insert();
        set.fieldByName(QStringLiteral("IDMARCADO")).setAsString(QStringLiteral("N"));
        set.post();
        source.setDataSet(&set);
        // Connected last, after the row is posted and the set attached, so the setup logs nothing.
        // The handler holds this, so a ShownSet must stay at its address.
        QObject::connect(&source, &records::DataSource::refreshed, [this] { *log << name; });
    }
};

} // namespace

class GuardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsEveryLevelInOrder();
    void nestedLevelEndedEarly();
    void endsOnlyItsOwnSuspensions();
    void failureBetweenLevelsEndsBoth();
    void resumeFailureTravelsUnlessAnotherIsTravelling();
    void destroyedSetIsSkipped();
};

void GuardsTest::endsEveryLevelInOrder()
{
    QStringList log;
    ShownSet notas(QStringLiteral("notas"), &log);
    ShownSet itens(QStringLiteral("itens"), &log);
    {
        host::ControlsGuard guard({&notas.set, &itens.set});
        QCOMPARE(guard.levels(), 1);
        QVERIFY(notas.set.controlsDisabled());
        QVERIFY(itens.set.controlsDisabled());
        notas.set.first();
        QCOMPARE(log, QStringList()); // views wait while suspended
    }
    QVERIFY(!notas.set.controlsDisabled());
    QVERIFY(!itens.set.controlsDisabled());
    // One refresh per set, in the order the guard was given them, although the move to the first
    // row happened while suspended.
    QCOMPARE(log, (QStringList{"notas", "itens"}));
}

void GuardsTest::nestedLevelEndedEarly()
{
    QStringList log;
    ShownSet notas(QStringLiteral("notas"), &log);
    ShownSet itens(QStringLiteral("itens"), &log);
    {
        host::ControlsGuard guard({&notas.set, &itens.set});
        guard.suspend();
        QCOMPARE(guard.levels(), 2);
        guard.resume();
        QCOMPARE(guard.levels(), 1);
        QVERIFY(notas.set.controlsDisabled()); // one level is still in force
        QCOMPARE(log, QStringList());
        // Ends the last level, so the views refresh here and not at the end of the scope.
        guard.resume();
        guard.resume(); // nothing left: does nothing
        QCOMPARE(guard.levels(), 0);
        QCOMPARE(log, (QStringList{"notas", "itens"}));
    }
    // With no levels left, the guard's destructor resumes nothing and adds no refresh.
    QCOMPARE(log.size(), 2);
}

void GuardsTest::endsOnlyItsOwnSuspensions()
{
    QStringList log;
    ShownSet notas(QStringLiteral("notas"), &log);
    // Suspensions are counted: this one plus the guard's two make three, and the guard's end must
    // leave one.
    notas.set.disableControls(); // someone else's
    {
        host::ControlsGuard guard(notas.set);
        guard.suspend();
    }
    QVERIFY(notas.set.controlsDisabled());
    notas.set.enableControls();
    QVERIFY(!notas.set.controlsDisabled());
}

void GuardsTest::failureBetweenLevelsEndsBoth()
{
    QStringList log;
    ShownSet notas(QStringLiteral("notas"), &log);
    ShownSet itens(QStringLiteral("itens"), &log);
    try {
        host::ControlsGuard guard({&notas.set, &itens.set});
        guard.suspend();
        // Thrown with two levels in force; unwinding destroys the guard, which has to end both.
        throw host::SilentAbort();
    } catch (const host::SilentAbort &) {
    }
    QVERIFY(!notas.set.controlsDisabled());
    QVERIFY(!itens.set.controlsDisabled());
    QCOMPARE(log, (QStringList{"notas", "itens"}));
}

void GuardsTest::resumeFailureTravelsUnlessAnotherIsTravelling()
{
    QStringList log;
    ShownSet notas(QStringLiteral("notas"), &log);
    ShownSet itens(QStringLiteral("itens"), &log);
    bool refuse = true;
    // The state change made under the guard is delivered when the set resumes, so this throws from
    // inside the guard's destructor.
    notas.source.onStateChange = [&](records::DataSource &) {
        if (refuse)
            throw host::Failure(QStringLiteral("estado"));
    };

    // No other failure: the handler's failure travels, after every set resumed.
    bool failureArrived = false;
    try {
        host::ControlsGuard guard({&notas.set, &itens.set});
        notas.set.edit(); // the state changes while suspended
    } catch (const host::Failure &failure) {
        failureArrived = failure.message() == QStringLiteral("estado");
    }
    QVERIFY(failureArrived);
    QVERIFY(!notas.set.controlsDisabled());
    QVERIFY(!itens.set.controlsDisabled());
    // The failing set comes first in the list, so the entry for itens shows that its failure did
    // not stop the remaining resumes.
    QCOMPARE(log, (QStringList{"notas", "itens"}));
    // Cancelling changes the state again, so the handler must let it pass before the second half
    // switches it back on.
    refuse = false;
    notas.set.cancel();
    refuse = true;

    // A failure already on its way wins; the resume failure is dropped.
    bool abortArrived = false;
    try {
        host::ControlsGuard guard({&notas.set, &itens.set});
        notas.set.edit();
        // The resume failure now arises during unwinding. If it escaped the destructor, C++ would
        // end the program through std::terminate.
        throw host::SilentAbort();
    } catch (const host::SilentAbort &) {
        abortArrived = true;
    } catch (const host::Failure &) {
    }
    QVERIFY(abortArrived);
    QVERIFY(!notas.set.controlsDisabled());
    QVERIFY(!itens.set.controlsDisabled());
    refuse = false;
    notas.set.cancel();
}

void GuardsTest::destroyedSetIsSkipped()
{
    QStringList log;
    auto doomed = std::make_unique<ShownSet>(QStringLiteral("doomed"), &log);
    ShownSet kept(QStringLiteral("kept"), &log);
    {
        host::ControlsGuard guard({&doomed->set, &kept.set});
        // Destroys the set while the guard still lists it; at the end of the scope only the other
        // set may be touched.
        doomed.reset();
    }
    QVERIFY(!kept.set.controlsDisabled());
    QCOMPARE(log, QStringList{"kept"});
}

QTEST_MAIN(GuardsTest)
#include "tst_guards.moc"
