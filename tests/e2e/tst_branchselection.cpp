// Naming the two branches in the receipt window's branch panel: the lookups
// when a code field or the panel is left, the normalised codes and names,
// the searches of the two lookup buttons and the failures, against the real
// branch table through the client's shared database connection.

#include "world.h"

#include "host/commandbutton.h"
#include "host/datagrid.h"
#include "host/edit.h"
#include "host/hostquery.h"
#include "host/lookupbutton.h"
#include "host/maskedit.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "records/datasource.h"
#include "records/recordset.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QtTest>

using namespace host::testing;
using e2e::World;
using e2e::startWorld;
namespace data = e2e::data;

namespace {

// One opening of the branch query: its two parameters as bound then.
struct Lookup
{
    QString code;   // P_CDFILIAL, "<null>" when cleared
    QString all;    // P_TCDFILIAL, "<null>" when cleared
    friend bool operator==(const Lookup &a, const Lookup &b) { return a.code == b.code && a.all == b.all; }
};

// Keeps a cleared parameter apart from one bound to an empty text.
QString bound(host::QueryParam &param)
{
    return param.IsNull() ? QStringLiteral("<null>") : param.AsString();
}

// What a lookup of a single branch must bind: its code, with the other parameter cleared. The
// search buttons do the reverse.
Lookup one(const QString &code)
{
    return {code, QStringLiteral("<null>")};
}

// Qt Test finds this through the argument's namespace and prints the two parameters when a
// comparison fails.
char *toString(const Lookup &l)
{
    return QTest::toString(QStringLiteral("(%1, %2)").arg(l.code, l.all));
}

} // namespace

// Must stand outside any namespace, since it specialises a Qt template. The list type is a data
// column of failures().
Q_DECLARE_METATYPE(QList<Lookup>)

class BranchSelectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void leavingAnEmptyFieldLooksNothingUp();
    void codeIsNormalisedBeforeTheNameShows_data();
    void codeIsNormalisedBeforeTheNameShows();
    void leavingThePanelFromACodeFieldLooksUpTwice();
    void sameBranchTwiceIsAccepted();
    void failures_data();
    void failures();
    void searchListsEveryBranchAndFillsCodeThenName_data();
    void searchListsEveryBranchAndFillsCodeThenName();

private:
    host::MaskEdit *field(const QString &name) { return m_world->find<host::MaskEdit>(qPrintable(name)); }

    std::unique_ptr<World> m_world;
    // These pointers are looked up once in the world and must not be used after cleanupTestCase
    // resets it.
    host::MaskEdit *m_origin = nullptr;
    host::MaskEdit *m_destination = nullptr;
    host::Edit *m_originName = nullptr;
    host::Edit *m_destinationName = nullptr;
    host::HostQuery *m_query = nullptr;
    // Filled by the connections made in initTestCase and emptied by init(). Tests also empty it
    // midway, to count only what follows a certain step.
    QList<Lookup> m_lookups;
    QStringList m_changes; // "code:..." / "name:..." as the clerk would see them change
};

void BranchSelectionTest::initTestCase()
{
    startWorld(m_world);
    m_origin = m_world->find<host::MaskEdit>("medFilialSaida");
    m_destination = m_world->find<host::MaskEdit>("medFilialDestino");
    m_originName = m_world->find<host::Edit>("edtNmFilSaid");
    m_destinationName = m_world->find<host::Edit>("edtNmFilDestino");
    m_query = m_world->find<host::HostQuery>("qryFilial");
    // Checked before the connections below, which use these pointers.
    QVERIFY(m_origin && m_destination && m_originName && m_destinationName && m_query);

    auto *source = m_world->find<records::DataSource>("dtsFilial");
    QVERIFY(source);
    // Records each state change that finds the query active, so its closing adds nothing. The
    // parameters are copied at that moment because the next lookup binds them anew.
    connect(source, &records::DataSource::stateChanged, this, [this] {
        if (m_query->Active())
            m_lookups.append({bound(m_query->ParamByName(QStringLiteral("P_CDFILIAL"))),
                              bound(m_query->ParamByName(QStringLiteral("P_TCDFILIAL")))});
    });
    // All four fields write to one list, which shows the order in which codes and names change.
    // The entries do not tell origin from destination, so tests that read the list work on one
    // side at a time.
    connect(m_origin, &QLineEdit::textChanged, this, [this](const QString &t) { m_changes << "code:" + t; });
    connect(m_destination, &QLineEdit::textChanged, this, [this](const QString &t) { m_changes << "code:" + t; });
    connect(m_originName, &QLineEdit::textChanged, this, [this](const QString &t) { m_changes << "name:" + t; });
    connect(m_destinationName, &QLineEdit::textChanged, this, [this](const QString &t) { m_changes << "name:" + t; });
}

void BranchSelectionTest::cleanupTestCase()
{
    m_world.reset();
}

void BranchSelectionTest::init()
{
    // Blank codes leave without a test; the focus starts in the origin field.
    m_origin->QLineEdit::clear();
    // The qualified call uses QLineEdit's own clear(), whatever the derived class declares under
    // that name.
    m_destination->QLineEdit::clear();
    focusByUser(m_origin);
    // The records are emptied last, because clearing the fields and moving the focus can add to
    // them.
    m_world->presenter().clear();
    m_lookups.clear();
    m_changes.clear();
}

void BranchSelectionTest::cleanup()
{
    QCOMPARE(takeModalFailures(), QStringList());
    clearModalActions();
    QString error;
    // The failures() row without a database closes this connection; reopening it here lets the
    // next row or test start with one.
    if (!QSqlDatabase::contains(QStringLiteral("qtr-host")))
        QVERIFY2(m_world->openSharedDatabase(&error), qPrintable(error));
}

void BranchSelectionTest::leavingAnEmptyFieldLooksNothingUp()
{
    pressTab(m_origin);
    // Also pins the tab order: the destination follows the origin directly.
    QCOMPARE(QApplication::focusWidget(), m_destination);
    QCOMPARE(m_lookups, QList<Lookup>());
    QVERIFY(m_world->presenter().messages.isEmpty());
}

void BranchSelectionTest::codeIsNormalisedBeforeTheNameShows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    // The code is padded with zeros to four characters, so 1 becomes 0001.
    QTest::newRow("one digit") << "1" << "0001" << data::Matriz;
    // Blanks go before the padding: were they counted, " 2 " would need one zero only.
    QTest::newRow("blanks around") << " 2 " << "0002" << data::Centro;
    // The quote has to reach the database as part of the value; it must neither end a string there
    // nor be dropped.
    QTest::newRow("single quote") << "1'2" << data::QuoteBranch << data::Aspas;
    // Nothing to normalise, so only the name is expected to change.
    QTest::newRow("already four") << "0003" << "0003" << data::Norte;
}

void BranchSelectionTest::codeIsNormalisedBeforeTheNameShows()
{
    QFETCH(QString, typed);
    QFETCH(QString, code);
    QFETCH(QString, name);

    // Gives the name field something to lose, so that the check after typing proves it was
    // cleared.
    m_originName->QLineEdit::setText(QStringLiteral("old name"));
    World::retype(m_origin, typed);
    QCOMPARE(m_originName->Text(), QString()); // any change of the code clears the name
    // Drops the changes made by typing, so the list holds only what leaving the field causes.
    m_changes.clear();

    pressTab(m_origin);
    QStringList expected;
    // textChanged comes only with a real change. Typing 1 expects "code:0001" and then the name;
    // typing 0003 expects the name alone.
    if (code != typed)
        expected << "code:" + code;
    expected << "name:" + name;
    QCOMPARE(m_changes, expected);
    QCOMPARE(m_origin->Text(), code);
    QCOMPARE(m_originName->Text(), name);
    // Exactly one lookup, already with the normalised code.
    QCOMPARE(m_lookups, QList<Lookup>{one(code)});
    QCOMPARE(QApplication::focusWidget(), m_destination);
    QVERIFY(m_world->presenter().messages.isEmpty());
}

void BranchSelectionTest::leavingThePanelFromACodeFieldLooksUpTwice()
{
    World::retype(m_origin, QStringLiteral("1"));
    pressTab(m_origin);
    QCOMPARE(m_lookups, QList<Lookup>{one("0001")});

    World::retype(m_destination, QStringLiteral("2"));
    // The origin's lookup is done and checked; counting starts again for the way out of the panel.
    m_lookups.clear();
    QList<Lookup> lookupsWhenShown;
    QString namesWhenShown;
    // The state is copied while the dialog is open, which shows that both names were already in
    // place when it appeared. It is compared outside, since a failing check in the lambda would
    // end only the lambda.
    const bool opened = m_world->leavePanelInto([&](host::FilterDialogBase *dialog) {
        lookupsWhenShown = m_lookups;
        namesWhenShown = m_originName->Text() + " / " + m_destinationName->Text();
        dialog->Close();
    });
    QVERIFY(opened);
    // The field's own exit first, then the panel's exit with both codes.
    QCOMPARE(lookupsWhenShown, (QList<Lookup>{one("0002"), one("0001"), one("0002")}));
    QCOMPARE(namesWhenShown, data::Matriz + " / " + data::Centro);
    QVERIFY(m_world->presenter().messages.isEmpty());
    // Leaving the dialog without a fetch keeps the lists closed.
    QVERIFY(!m_world->find<records::RecordSet>("cdsNotas")->isOpen());
    QVERIFY(!m_world->find<host::CommandButton>("sbtConfirma")->Enabled());
}

void BranchSelectionTest::sameBranchTwiceIsAccepted()
{
    // Nothing demands two different branches: with 2 on both sides the dialog still opens, without
    // a message.
    m_world->typeBranches(QStringLiteral("2"), QStringLiteral("2"));
    QVERIFY(m_world->leavePanelInto([](host::FilterDialogBase *dialog) { dialog->Close(); }));
    QVERIFY(m_world->presenter().messages.isEmpty());
    QCOMPARE(m_originName->Text(), data::Centro);
    QCOMPARE(m_destinationName->Text(), data::Centro);
}

void BranchSelectionTest::failures_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("leaveFrom");     // the code field the focus leaves the panel from
    QTest::addColumn<int>("mishap");            // 1: the origin branch is deleted once typed; 2: no database
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Lookups are listed in the order they happen, which tells the field's own exit from the
    // panel's exit.
    QTest::addColumn<QList<Lookup>>("lookups"); // while the focus leaves

    const QString blank = QStringLiteral("Filial deve ser informada");
    const QString unknown = QStringLiteral("Filial não cadastrada");
    // Leaving the destination looks up 0002; the panel's exit then stops at the blank origin
    // before any query.
    QTest::newRow("origin blank") << "" << "2" << "medFilialDestino" << 0 << blank << "medFilialSaida"
                                  << QList<Lookup>{one("0002")};
    // A blank field looks nothing up on its own exit, so the single lookup is the panel's for the
    // origin, after which the blank destination stops it.
    QTest::newRow("destination blank") << "1" << "" << "medFilialDestino" << 0 << blank << "medFilialDestino"
                                       << QList<Lookup>{one("0001")};
    // A single lookup: once the field's own exit has failed, the panel's exit must not ask for
    // 0009 a second time.
    QTest::newRow("origin unknown, leaving from it")
        << "9" << "2" << "medFilialSaida" << 0 << unknown << "medFilialSaida" << QList<Lookup>{one("0009")};
    QTest::newRow("destination unknown, leaving from it")
        << "1" << "9" << "medFilialDestino" << 0 << unknown << "medFilialDestino" << QList<Lookup>{one("0009")};
    // The panel's exit stops at the origin: the destination is not looked up
    // again after it.
    QTest::newRow("origin gone when the panel is left")
        << "8" << "2" << "medFilialDestino" << 1 << unknown << "medFilialSaida"
        << QList<Lookup>{one("0002"), one("0008")};
    // No lookup is expected because the query never becomes active; the error text names the
    // connection and the query.
    QTest::newRow("branch query fails")
        << "2" << "1" << "medFilialSaida" << 2
        << "A conexão com o banco de dados \"qtr-host\" não está configurada. (qryFilial)"
        << "medFilialSaida" << QList<Lookup>{};
}

void BranchSelectionTest::failures()
{
    QFETCH(QString, origin);
    QFETCH(QString, destination);
    QFETCH(QString, leaveFrom);
    QFETCH(int, mishap);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    QFETCH(QList<Lookup>, lookups);

    // The branch has to exist while the origin is typed and left, so that the origin's own lookup
    // finds it.
    if (mishap == 1)
        QVERIFY(m_world->exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0008', 'Temporária')")));
    // The field the focus leaves from is typed last, so it still holds the focus.
    if (leaveFrom == QLatin1String("medFilialSaida")) {
        World::retype(m_destination, destination);
        World::retype(m_origin, origin);
    } else {
        World::retype(m_origin, origin);
        World::retype(m_destination, destination);
    }
    QCOMPARE(QApplication::focusWidget(), field(leaveFrom));
    // By now the focus is in the destination and the origin's exit has passed. Leaving the
    // destination looks up 0002, and only the panel's lookup of 0008 finds the branch gone.
    if (mishap == 1)
        QVERIFY(m_world->exec(QStringLiteral("DELETE FROM FILIAL WHERE CDFILIAL = '0008'")));
    // Closed only after typing, because moving from one field to the other already needs the
    // database.
    if (mishap == 2)
        m_world->closeSharedDatabase();
    // Typing the second field made the first one lose the focus, with a lookup of its own; only
    // the final exit is to be counted.
    m_world->presenter().clear();
    m_lookups.clear();

    const bool opened = m_world->leavePanelInto([](host::FilterDialogBase *dialog) { dialog->Close(); });

    QVERIFY2(!opened, "the filter dialog opened");
    QCOMPARE(m_world->presenter().textsOf(host::Presenter::Kind::Error), QStringList{message});
    // One message in all: the field's exit and the panel's exit must not both report the same
    // mistake.
    QCOMPARE(m_world->presenter().messages.size(), 1);
    // The focus returns to the field at fault, which need not be the one it left: with a blank
    // origin it goes from the destination back to the origin.
    QCOMPARE(QApplication::focusWidget(), field(focus));
    QCOMPARE(m_lookups, lookups);
    QVERIFY(!m_world->find<records::RecordSet>("cdsNotas")->isOpen());
    QVERIFY(!m_world->find<host::CommandButton>("sbtConfirma")->Enabled());
}

void BranchSelectionTest::searchListsEveryBranchAndFillsCodeThenName_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");

    QTest::newRow("origin") << "btpPesqFilSaid" << "medFilialSaida" << "edtNmFilSaid";
    QTest::newRow("destination") << "btpPesqFilDest" << "medFilialDestino" << "edtNmFilDestino";
}

void BranchSelectionTest::searchListsEveryBranchAndFillsCodeThenName()
{
    QFETCH(QString, button);
    QFETCH(QString, code);
    QFETCH(QString, name);

    // Whatever the field holds, the search offers every branch.
    World::retype(field(code), QStringLiteral("9"));
    // Typing the 9 was itself a change of the code and would otherwise head the list.
    m_changes.clear();
    m_lookups.clear();
    // The answer counts from zero, so 3 picks the fourth row.
    m_world->presenter().rowAnswers = {3};
    click(m_world->find<host::LookupButton>(qPrintable(button)));

    // The code is cleared and the other parameter is T, so the 9 in the field does not narrow the
    // search.
    QCOMPARE(m_lookups, (QList<Lookup>{{QStringLiteral("<null>"), QStringLiteral("T")}}));
    QCOMPARE(m_world->presenter().choices.size(), 1);
    // Relies on failures() having deleted the branch 0008 it inserts; left behind, it would make a
    // fifth row.
    QCOMPARE(m_world->presenter().choices.first().rows, 4);
    QCOMPARE(m_world->presenter().choices.first().multiple, false);
    // Ordered by code, the fourth is 01'2.
    QCOMPARE(m_changes, (QStringList{"code:" + data::QuoteBranch, "name:" + data::Aspas}));
    // The chosen code replaces the 9, and the name set after it survives, although any change of
    // the code clears the name. Filling them the other way round would leave the name empty.
    QCOMPARE(field(code)->Text(), data::QuoteBranch);
    QCOMPARE(m_world->find<host::Edit>(qPrintable(name))->Text(), data::Aspas);
    // The button took no focus: the field is still being edited.
    QCOMPARE(QApplication::focusWidget(), field(code));
    QVERIFY(m_world->presenter().messages.isEmpty());

    // A lookup after the search asks for that one branch again.
    m_lookups.clear();
    World::retype(field(code), QStringLiteral("3"));
    pressTab(field(code), code == QLatin1String("medFilialDestino"));
    // Shows that the T of the search was cleared again; otherwise the second parameter would still
    // read T.
    QCOMPARE(m_lookups, QList<Lookup>{one("0003")});
    QCOMPARE(m_world->find<host::Edit>(qPrintable(name))->Text(), data::Norte);
}

QTEST_MAIN(BranchSelectionTest)
#include "tst_branchselection.moc"
