/*
 * Checks the text helpers, the keyed message list and the accessors for values supplied by the
 * host. The helpers are pure calls, driven by data tables or direct comparisons. The list tests
 * fill a KeyedTextList, look texts up by key and show them through a recorder that stands in for
 * the user. The host values are shared state, so the test that changes them takes a copy first and
 * puts it back at the end.
 */
#include "host/errors.h"
#include "host/functions.h"
#include "host/hostcontext.h"
#include "host/keyedtextlist.h"
#include "host/testing/recordingpresenter.h"

#include <QTest>

using host::Presenter;
using host::testing::PresenterScope;

class FunctionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fitCode_data();
    void fitCode();
    void isBlank_data();
    void isBlank();
    void chooseValue();
    void keyedTexts();
    void keyedTextRefusals();
    void showText();
    void hostValuesAreReadAtEachCall();
};

void FunctionsTest::fitCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");

    // Zeros fill the text on the left up to the length: 4 - 1 = 3 zeros before "1".
    QTest::newRow("one digit") << "1" << 4 << "0001";
    QTest::newRow("two digits") << "12" << 4 << "0012";
    QTest::newRow("full") << "1234" << 4 << "1234";
    // The outer blanks go before the length is measured, so "7" gets three zeros.
    QTest::newRow("blanks around") << "  7 " << 4 << "0007";
    QTest::newRow("tab and newline") << "\t9\n" << 4 << "0009";
    QTest::newRow("letters padded too") << "A1" << 4 << "00A1";
    // Only outer blanks are trimmed; the inner one counts as a character, so 3 characters get one
    // zero.
    QTest::newRow("inner blank kept") << "1 2" << 4 << "01 2";
    // A text over the length comes back whole, since cutting it would turn it into another code.
    QTest::newRow("too long kept") << "12345" << 4 << "12345";
    QTest::newRow("too long trimmed") << " 12345 " << 4 << "12345";
    // A blank text gives an empty one, not "0000", so a field left empty does not become a code.
    QTest::newRow("blank") << "   " << 4 << "";
    QTest::newRow("empty") << "" << 4 << "";
    QTest::newRow("zero length trims") << " 5 " << 0 << "5";
    QTest::newRow("quote stays a character") << "1'" << 4 << "001'";
}

void FunctionsTest::fitCode()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, expected);
    QCOMPARE(host::FitCode(text, length), expected);
}

void FunctionsTest::isBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");

    QTest::newRow("empty") << "" << true;
    QTest::newRow("spaces") << "    " << true;
    QTest::newRow("tabs and breaks") << " \t\r\n" << true;
    // Blank covers Unicode spaces as well, not just the ASCII ones.
    QTest::newRow("no-break space") << QString(QChar(0x00A0)) << true;
    QTest::newRow("a digit") << "  1 " << false;
    QTest::newRow("a dot") << "." << false;
    // The separators of an unfilled date count as content, so a caller cannot detect an empty
    // masked date with IsBlank alone.
    QTest::newRow("date separators") << "  /  /    " << false;
}

void FunctionsTest::isBlank()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(host::IsBlank(text), blank);
}

void FunctionsTest::chooseValue()
{
    QCOMPARE(host::ChooseValue(true, QStringLiteral("T"), QString()), QStringLiteral("T"));
    // The two literals are arrays of different sizes, yet the call must compile and its result
    // compare with a QString.
    QCOMPARE(host::ChooseValue(false, "T", ""), QString());
    QCOMPARE(host::ChooseValue(false, 1, 2), 2);
    QCOMPARE(host::ChooseValue(true, QVariant(1.5), QVariant()), QVariant(1.5));
}

void FunctionsTest::keyedTexts()
{
    host::KeyedTextList list;
    list.setObjectName(QStringLiteral("msgPadrao"));
    // Each item splits at its first bar, so the second bar of "Serie" stays in the text. The
    // repeated key is kept and counted, but a lookup finds the first entry.
    list.setItems({"Filial_n_cad|Filial não cadastrada", "Serie|O código %s deve | ser",
                   "Filial_n_cad|segunda"});
    QCOMPARE(list.count(), 3);
    QCOMPARE(list.TextOf("Filial_n_cad"), QStringLiteral("Filial não cadastrada"));
    QCOMPARE(list.TextOf("Serie"), QStringLiteral("O código %s deve | ser"));
    QCOMPARE(list.items().at(1), QStringLiteral("Serie|O código %s deve | ser"));
    QVERIFY(list.contains("Serie"));
    QVERIFY(!list.contains("serie")); // keys are exact
}

void FunctionsTest::keyedTextRefusals()
{
    host::KeyedTextList list;
    list.setObjectName(QStringLiteral("msgPadrao"));
    list.setItems({"get|Buscando dados do Servidor..."});

    try {
        list.TextOf("Gera_Nota");
        QFAIL("an unknown key gave a text");
    } catch (const host::Failure &failure) {
        // The message names both the key and the list, which is what a maintainer needs to find
        // the bad lookup.
        QVERIFY(failure.message().contains("Gera_Nota"));
        QVERIFY(failure.message().contains("msgPadrao"));
    }
    // The first item is valid and the second has no bar; the whole assignment is refused, so "ok"
    // must not remain in the list.
    QVERIFY_THROWS_EXCEPTION(host::Failure, list.setItems({"ok|fine", "no bar here"}));
    QVERIFY_THROWS_EXCEPTION(host::Failure, list.add("|empty key"));
    // A refused change leaves the list as it was.
    QCOMPARE(list.items(), QStringList{"get|Buscando dados do Servidor..."});
}

void FunctionsTest::showText()
{
    PresenterScope recorder;
    host::KeyedTextList list;
    list.setItems({"Lan_Sucesso|Notas geradas com sucesso!", "Pergunta|Continuar?"});

    QVERIFY(list.ShowText("Lan_Sucesso", Presenter::Kind::Information, host::MessageButtons::Ok, 0));
    QCOMPARE(recorder->messages.size(), 1);
    QCOMPARE(recorder->messages[0].kind, Presenter::Kind::Information);
    QCOMPARE(recorder->messages[0].text, QStringLiteral("Notas geradas com sucesso!"));

    // Prepares the answer "no" for the next question, which ShowText hands back as false.
    recorder->answers = {false};
    QVERIFY(!list.ShowText("Pergunta", Presenter::Kind::Confirmation, host::MessageButtons::YesNo));
    QCOMPARE(recorder->questions, QStringList{"Continuar?"});
}

void FunctionsTest::hostValuesAreReadAtEachCall()
{
    // A copy, not a reference, so the assignments below do not change it.
    host::HostValues saved = host::hostValues();
    host::hostValues().serverHost = QStringLiteral("10.0.0.1");
    host::hostValues().serverPort = 211;
    host::hostValues().processingBranch = QStringLiteral("0001");
    host::hostValues().currentOperator = QStringLiteral("MARIA");
    host::hostValues().productCodeMasks = {{0, QStringLiteral("9.99.999;_")}};
    QCOMPARE(host::ServerHost(), QStringLiteral("10.0.0.1"));
    QCOMPARE(host::ServerPort(), 211);
    QCOMPARE(host::ProcessingBranch(), QStringLiteral("0001"));
    QCOMPARE(host::CurrentOperator(), QStringLiteral("MARIA"));
    QCOMPARE(host::ProductCodeMask(0), QStringLiteral("9.99.999;_"));
    // An index without a mask gives an empty text instead of a failure.
    QCOMPARE(host::ProductCodeMask(3), QString());

    // Changed after ServerPort has already been read once; a value cached at the first call would
    // still give 211.
    host::hostValues().serverPort = 212;
    QCOMPARE(host::ServerPort(), 212);
    host::hostValues() = saved;
}

QTEST_MAIN(FunctionsTest)
#include "tst_functions.moc"
