// Qt key events as the virtual key codes and shift states that key-down
// handlers compare with.

#include "host/vkeys.h"

#include <QKeyEvent>
#include <QTest>

class TestVirtualKeys : public QObject
{
    Q_OBJECT

private slots:
    void codes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("expected");

        const int none = Qt::NoModifier;
        const int keypad = Qt::KeypadModifier;
        QTest::newRow("letter") << int(Qt::Key_L) << int(Qt::ControlModifier) << 76;
        QTest::newRow("letter with shift") << int(Qt::Key_A) << int(Qt::ShiftModifier) << 65;
        QTest::newRow("digit") << int(Qt::Key_7) << none << 55;
        QTest::newRow("shifted digit") << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << 49;
        QTest::newRow("space") << int(Qt::Key_Space) << none << 32;
        QTest::newRow("delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << 46;
        QTest::newRow("alt itself") << int(Qt::Key_Alt) << int(Qt::ControlModifier) << 18;
        QTest::newRow("control itself") << int(Qt::Key_Control) << none << 17;
        QTest::newRow("left") << int(Qt::Key_Left) << none << 37;
        QTest::newRow("up") << int(Qt::Key_Up) << none << 38;
        QTest::newRow("right") << int(Qt::Key_Right) << none << 39;
        QTest::newRow("down") << int(Qt::Key_Down) << none << 40;
        QTest::newRow("return") << int(Qt::Key_Return) << none << 13;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << keypad << 13;
        QTest::newRow("escape") << int(Qt::Key_Escape) << none << 27;
        QTest::newRow("tab") << int(Qt::Key_Tab) << none << 9;
        QTest::newRow("F1") << int(Qt::Key_F1) << none << 112;
        QTest::newRow("F12") << int(Qt::Key_F12) << none << 123;
        QTest::newRow("insert") << int(Qt::Key_Insert) << none << 45;
        QTest::newRow("page down") << int(Qt::Key_PageDown) << none << 34;
        QTest::newRow("keypad digit") << int(Qt::Key_5) << keypad << 101;
        QTest::newRow("keypad plus") << int(Qt::Key_Plus) << keypad << 107;
        QTest::newRow("keypad home without num lock") << int(Qt::Key_Home) << keypad << 36;
        QTest::newRow("cedilla key") << int(Qt::Key_Ccedilla) << none << 186;
        QTest::newRow("comma") << int(Qt::Key_Comma) << none << 188;
        QTest::newRow("a key with no code") << int(Qt::Key_unknown) << none << 0;
    }

    void codes()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, expected);
        const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(int(host::VirtualKeyOf(event)), expected);
    }

    void shiftState()
    {
        const host::ShiftState ctrl = host::ShiftStateOf(Qt::ControlModifier);
        QVERIFY(ctrl.testFlag(host::ShiftKey::Ctrl));
        QVERIFY(!ctrl.testFlag(host::ShiftKey::Shift));
        QVERIFY(!ctrl.testFlag(host::ShiftKey::Alt));

        const host::ShiftState all =
            host::ShiftStateOf(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier,
                               Qt::LeftButton);
        QVERIFY(all.testFlag(host::ShiftKey::Ctrl));
        QVERIFY(all.testFlag(host::ShiftKey::Shift));
        QVERIFY(all.testFlag(host::ShiftKey::Alt));
        QVERIFY(all.testFlag(host::ShiftKey::Left));

        QCOMPARE(host::ShiftStateOf(Qt::NoModifier), host::ShiftState());
    }
};

QTEST_MAIN(TestVirtualKeys)
#include "tst_vkeys.moc"
