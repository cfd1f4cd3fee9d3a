// Text the clerk must read, in both windows, with the fonts the project
// installs: every caption the layout fixes fits the box the layout gives it
// (the screen code label included), and the text of a field the layout
// disables (the branch names) stays readable, at a contrast of at least
// 4.5:1 as painted.

#include "world.h"

#include "host/filterdialogbase.h"
#include "host/testing/layoutchecks.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include <QLineEdit>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::startWorld;

class LegibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void captionsFitTheirBoxes();
    void disabledTextIsReadable();

private:
    std::unique_ptr<World> m_world;
};

void LegibilityTest::initTestCase()
{
    startWorld(m_world);
}

void LegibilityTest::cleanupTestCase()
{
    m_world.reset();
}

void LegibilityTest::cleanup()
{
    QCOMPARE(takeModalFailures(), QStringList());
}

void LegibilityTest::captionsFitTheirBoxes()
{
    QCOMPARE(clippedCaptions(m_world->window()), QStringList());
    QStringList inDialog;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        inDialog = clippedCaptions(dialog);
        dialog->Close();
    }));
    QCOMPARE(inDialog, QStringList());
}

void LegibilityTest::disabledTextIsReadable()
{
    // The branch names the lookup wrote into the disabled name boxes.
    m_world->typeBranches(QStringLiteral("1"), QStringLiteral("2"));
    focusByUser(m_world->find<QWidget>("medFilialSaida"));
    for (const char *name : {"edtNmFilSaid", "edtNmFilDestino"}) {
        auto *box = m_world->find<QLineEdit>(name);
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->text().isEmpty());
        const double contrast = paintedTextContrast(box);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(name).arg(contrast)));
    }

    // The filter dialog disables no text field; what it disables is the
    // lookup's picture, which has its own grey twin.
    QStringList disabledWithText;
    QVERIFY(m_world->openFilter(QStringLiteral("1"), QStringLiteral("2"),
                                [&](host::FilterDialogBase *dialog) {
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (!edit->isEnabled() && !edit->text().isEmpty()
                && paintedTextContrast(edit) < 4.5)
                disabledWithText << edit->objectName();
        }
        dialog->Close();
    }));
    QCOMPARE(disabledWithText, QStringList());
}

QTEST_MAIN(LegibilityTest)
#include "tst_legibility.moc"
