// The clerk's login dialog against the real server on loopback: the secret
// masked, the right secret opening the session (ticket kept, secret
// forgotten), three tries at most while the server refuses, each try after
// the first saying which it is, cancel, and a server that cannot be asked.

#include "logindialog.h"

#include "../../server/tests/fixture.h"
#include "../../server/tests/testdb.h"

#include "host/hostcontext.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include "server/operatorstore.h"
#include "server/receiptsession.h"

#include "protocol/backgroundserver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

namespace {

// The one secret stored for "ana"; initTestCase saves it and the tries type it, so changing it
// here keeps both in step.
const QString secret = QStringLiteral("ana-login-secret");

// One try as the clerk makes it; an empty operator means cancel.
struct Try
{
    // A default-constructed Try has an empty name and therefore cancels the dialog, whatever its
    // secret holds.
    QString operatorName;
    QString secret;
};

} // namespace

// One database and one server serve the whole class, while the host values, which are shared by
// the process, are set afresh before each data row.
class TestLoginDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tries_data();
    void tries();
    void unreachableServer();

private:
    // Members are destroyed in reverse order, so the server goes first, then the connection, then
    // the database that both use.
    TestDatabase m_db;
    std::unique_ptr<server::DbConnection> m_c;
    protocol::BackgroundServer m_server;
};

// The steps build on each other: the branch must exist before "ana" is given it, and she must
// exist before the server is asked to log her in.
void TestLoginDialog::initTestCase()
{
    // Turns off the info messages of the logging categories that begin with "qtr."; warnings still
    // reach the test output.
    QLoggingCategory::setFilterRules(QStringLiteral("qtr.*.info=false"));
    QString error;
    QVERIFY2(m_db.create(&error), qPrintable(error));
    m_c = m_db.connect(&error);
    QVERIFY2(m_c, qPrintable(error));
    QVERIFY(Fixture(*m_c).branch(QStringLiteral("0002")));
    QVERIFY2(server::OperatorStore(*m_c).setOperator(QStringLiteral("ana"), secret, {QStringLiteral("0002")}, 10000, &error),
             qPrintable(error));
    QVERIFY2(m_server.start(m_db.settings().listen, server::receiptSessionFactory(m_db.settings()), &error),
             qPrintable(error));
}

// Runs before each data row too, so a ticket or operator left by a row that opened a session
// cannot decide the next one.
void TestLoginDialog::init()
{
    host::HostValues &v = host::hostValues();
    v.serverHost = QStringLiteral("127.0.0.1");
    // Set again each time because unreachableServer overwrites it with a port where nobody
    // listens.
    v.serverPort = m_server.port();
    v.currentOperator.clear();
    v.operatorSecret.clear();
    v.sessionTicket.clear();
}

// Also runs per data row. Actions still queued from a row that gave up early would otherwise
// answer the dialogs of the next one.
void TestLoginDialog::cleanup()
{
    QCOMPARE(host::testing::takeModalFailures(), QStringList());
    host::testing::clearModalActions();
}

// Each row pairs its tries with the line each dialog must show, so both lists have the same
// length: one message per dialog opened.
void TestLoginDialog::tries_data()
{
    QTest::addColumn<QList<Try>>("tries");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QStringList>("messages"); // each dialog's line

    // tries() passes this same sentence to loginInteractively as the opening prompt; the other two
    // are composed by the login itself.
    const QString first = QStringLiteral("Informe o operador e a senha.");
    const QString second = QStringLiteral("Operador ou senha inválidos. Tentativa 2 de 3.");
    const QString third = QStringLiteral("Operador ou senha inválidos. Tentativa 3 de 3.");
    const Try right{QStringLiteral("ana"), secret};
    const Try wrong{QStringLiteral("ana"), QStringLiteral("not-the-secret")};
    QTest::newRow("right at once") << QList<Try>{right} << int(InteractiveLogin::Opened) << QStringList{first};
    // The middle try has the right secret under an operator that was never created, and must get
    // the same words as a wrong secret, so the message does not tell which part failed.
    QTest::newRow("right at the third") << QList<Try>{wrong, Try{QStringLiteral("bia"), secret}, right}
                                        << int(InteractiveLogin::Opened) << QStringList{first, second, third};
    // Three messages for three refusals: the third refusal ends the login and opens no fourth
    // dialog.
    QTest::newRow("refused three times") << QList<Try>{wrong, wrong, wrong} << int(InteractiveLogin::Refused)
                                         << QStringList{first, second, third};
    QTest::newRow("blank secret counts as a try")
        << QList<Try>{Try{QStringLiteral("ana"), QString()}, right} << int(InteractiveLogin::Opened)
        << QStringList{first, second};
    QTest::newRow("cancelled") << QList<Try>{Try{}} << int(InteractiveLogin::Cancelled) << QStringList{first};
    QTest::newRow("cancelled after a refusal") << QList<Try>{wrong, Try{}} << int(InteractiveLogin::Cancelled)
                                               << QStringList{first, second};
}

// The login blocks in its modal dialogs, so the answers are queued first, one per expected dialog,
// and what they saw is compared afterwards.
void TestLoginDialog::tries()
{
    QFETCH(QList<Try>, tries);
    QFETCH(int, outcome);
    QFETCH(QStringList, messages);

    QStringList seen;
    bool masked = true;
    for (const Try &t : std::as_const(tries)) {
        // The action runs after the loop has ended, so it takes its own copy of t; seen and masked
        // are shared and gather over all the dialogs.
        host::testing::onNextModal([&, t](QDialog *dialog) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("edtOperador"));
            auto *key = dialog->findChild<QLineEdit *>(QStringLiteral("edtSenha"));
            seen << dialog->findChild<QLabel *>(QStringLiteral("lblMensagem"))->text();
            // Joined with the earlier result, so a single unmasked dialog is enough to fail the
            // row.
            masked = masked && key->echoMode() == QLineEdit::Password;
            if (t.operatorName.isEmpty()) {
                host::testing::click(dialog->findChild<QPushButton *>(QStringLiteral("btnCancelar")));
                return;
            }
            name->setText(t.operatorName);
            key->setText(t.secret);
            // Return in the secret field submits the form here; unreachableServer covers the
            // button.
            host::testing::pressKey(key, Qt::Key_Return);
        });
    }
    QString error;
    const InteractiveLogin got = loginInteractively(QStringLiteral("Informe o operador e a senha."), &error);
    QCOMPARE(int(got), outcome);
    QCOMPARE(seen, messages);
    QVERIFY(masked);
    // Fewer dialogs than tries would leave actions waiting, so zero shows that each try had its
    // dialog.
    QCOMPARE(host::testing::pendingModalActions(), 0);
    const host::HostValues &v = host::hostValues();
    // The secret never stays once the dialog is done with it.
    QVERIFY(v.operatorSecret.isEmpty());
    if (got == InteractiveLogin::Opened) {
        QVERIFY(!v.sessionTicket.isEmpty());
        // init cleared this value, so the name can only have been put there by the login.
        QCOMPARE(v.currentOperator, QStringLiteral("ana"));
    } else {
        QVERIFY(v.sessionTicket.isEmpty());
    }
}

// An outage is told apart from a refusal: it ends the login with its own outcome and an error
// text.
void TestLoginDialog::unreachableServer()
{
    // Listening without a port number lets the system pick a free one; once closed, that number
    // has no listener and a connection to it is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    host::hostValues().serverPort = closed.serverPort();
    closed.close();
    int dialogs = 0;
    host::testing::onNextModal([&](QDialog *dialog) {
        ++dialogs;
        dialog->findChild<QLineEdit *>(QStringLiteral("edtOperador"))->setText(QStringLiteral("ana"));
        dialog->findChild<QLineEdit *>(QStringLiteral("edtSenha"))->setText(secret);
        host::testing::click(dialog->findChild<QPushButton *>(QStringLiteral("btnEntrar")));
    });
    QString error;
    QCOMPARE(int(loginInteractively(QStringLiteral("Informe o operador e a senha."), &error)),
             int(InteractiveLogin::Unreachable));
    // The secret was not judged, so the clerk is not asked again: one dialog, not three.
    QCOMPARE(dialogs, 1);
    QVERIFY(!error.isEmpty());
    QVERIFY(!error.contains(secret));
    QVERIFY(host::hostValues().operatorSecret.isEmpty());
}

QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
