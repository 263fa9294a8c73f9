// The held-key guard's question on Windows (under wine here): whether the
// key of a key event, as Qt's Windows platform gives its scan code, is down
// at this moment, from the keyboard's own state.
#include "key_state.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <windows.h>

using namespace morvelt;

namespace {

// Keeps the native scan code of the last key press and release a widget
// was given.
class KeyWatch : public QWidget
{
public:
    quint32 pressed = 0, released = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override { pressed = event->nativeScanCode(); }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        if (!event->isAutoRepeat())
            released = event->nativeScanCode();
    }
};

// A key as the keyboard sends it: its scan code, extended or not.
void sendKey(WORD scanCode, bool extended, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = WORD(::MapVirtualKeyW(extended ? 0xe000 | scanCode : scanCode, MAPVK_VSC_TO_VK_EX));
    input.ki.wScan = scanCode;
    input.ki.dwFlags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
    QVERIFY(::SendInput(1, &input, sizeof input) == 1);
}

} // namespace

class WindowsKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void heldKey_data();
    void heldKey();
    void unknownCodes_data();
    void unknownCodes();
};

void WindowsKeysTest::heldKey_data()
{
    QTest::addColumn<int>("scanCode");
    QTest::addColumn<bool>("extended");
    QTest::newRow("space") << 0x39 << false;
    QTest::newRow("A") << 0x1e << false;
    QTest::newRow("Return") << 0x1c << false;
    // Extended keys, which Qt gives with 0x100: the same scan codes as the
    // main Return and slash. (Wine sets the modifiers' state from the X
    // server's, which a key sent here never reaches: the right Ctrl cannot
    // be tried so.)
    QTest::newRow("keypad Enter") << 0x1c << true;
    QTest::newRow("keypad slash") << 0x35 << true;
    QTest::newRow("slash") << 0x35 << false;
}

void WindowsKeysTest::heldKey()
{
    QFETCH(int, scanCode);
    QFETCH(bool, extended);
    KeyWatch window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    sendKey(WORD(scanCode), extended, true);
    QTRY_VERIFY(window.pressed != 0);
    QCOMPARE(window.pressed, quint32(scanCode) | (extended ? 0x100 : 0));
    QCOMPARE(isKeyDownNow(window.pressed), std::optional<bool>(true));
    sendKey(WORD(scanCode), extended, false);
    QTRY_VERIFY(window.released != 0);
    QCOMPARE(isKeyDownNow(window.released), std::optional<bool>(false));
}

void WindowsKeysTest::unknownCodes_data()
{
    QTest::addColumn<quint32>("nativeScanCode");
    // A synthesized event (QTest's own) has none.
    QTest::newRow("none") << quint32(0);
    QTest::newRow("past the extended bit") << quint32(0x21e);
}

void WindowsKeysTest::unknownCodes()
{
    QFETCH(quint32, nativeScanCode);
    QCOMPARE(isKeyDownNow(nativeScanCode), std::nullopt);
}

QTEST_MAIN(WindowsKeysTest)
#include "tst_windows_keys.moc"
