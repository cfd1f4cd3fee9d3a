#include "host/errors.h"
#include "host/presenter.h"
#include "host/testing/modal.h"
#include "host/testing/useractions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

using namespace host::testing;

// The client's own presenter: real message boxes, driven as a user would.
class PresenterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void messageBoxes_data();
    void messageBoxes();
    void questionsInPortuguese_data();
    void questionsInPortuguese();
    void ownerWindowIsActiveAgainAfterTheBox();
};

void PresenterTest::init()
{
    host::setPresenter(nullptr);
}

void PresenterTest::cleanup()
{
    QCOMPARE(takeModalFailures(), QStringList());
    QCOMPARE(pendingModalActions(), 0);
}

void PresenterTest::messageBoxes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::newRow("error") << int(host::Presenter::Kind::Error) << "Erro" << int(QMessageBox::Critical);
    QTest::newRow("warning") << int(host::Presenter::Kind::Warning) << "Atenção"
                             << int(QMessageBox::Warning);
    QTest::newRow("information") << int(host::Presenter::Kind::Information) << "Informação"
                                 << int(QMessageBox::Information);
}

void PresenterTest::messageBoxes()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QString seenTitle, seenText, seenButton;
    int seenIcon = -1;
    const char *shown = nullptr;
    onNextModal([&](QDialog *dialog) {
        shown = dialog->metaObject()->className();
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return dialog->reject();
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = int(box->icon());
        seenButton = box->buttons().value(0)->text();
        pressKey(box, Qt::Key_Return);
    });
    host::presenter().showMessage(host::Presenter::Kind(kind), QStringLiteral("Filial não cadastrada"),
                                  nullptr);
    QCOMPARE(shown, "QMessageBox");
    QCOMPARE(seenTitle, title);
    QCOMPARE(seenText, QStringLiteral("Filial não cadastrada"));
    QCOMPARE(seenIcon, icon);
    QCOMPARE(seenButton, QStringLiteral("OK"));
}

void PresenterTest::questionsInPortuguese_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << "Sim" << true;
    QTest::newRow("no") << "Não" << false;
    QTest::newRow("Esc") << "" << false;
}

void PresenterTest::questionsInPortuguese()
{
    QFETCH(QString, press);
    QFETCH(bool, answer);
    QStringList captions;
    const char *shown = nullptr;
    onNextModal([&](QDialog *dialog) {
        shown = dialog->metaObject()->className();
        auto *box = qobject_cast<QMessageBox *>(dialog);
        if (!box)
            return dialog->reject();
        QAbstractButton *target = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            captions << button->text();
            if (button->text() == press)
                target = button;
        }
        if (target)
            click(target);
        else
            pressKey(box, Qt::Key_Escape);
    });
    QCOMPARE(host::presenter().ask(QStringLiteral("Excluir registro?"), nullptr), answer);
    QCOMPARE(shown, "QMessageBox");
    captions.sort();
    QCOMPARE(captions, (QStringList{"Não", "Sim"}));
}

void PresenterTest::ownerWindowIsActiveAgainAfterTheBox()
{
    QWidget window;
    window.resize(300, 200);
    QVERIFY(showAndActivate(&window));
    QWidget *parentSeen = nullptr;
    onNextModal([&](QDialog *box) {
        parentSeen = box->parentWidget();
        box->accept();
    });
    host::ShowErrorAndAbort(QStringLiteral("Data final deve ser informada"), false);
    QCOMPARE(parentSeen, &window);
    QTRY_VERIFY(window.isActiveWindow());
}

QTEST_MAIN(PresenterTest)
#include "tst_presenter.moc"
