#include "key_state.h"

#include <QGuiApplication>

#include <windows.h>

namespace morvelt {

std::optional<bool> isKeyDownNow(quint32 nativeScanCode)
{
    // Qt's Windows platform gives the key's scan code, with 0x100 for the
    // extended keys (the right Ctrl, the arrows, the keypad's Enter); other
    // platforms of Qt, the offscreen one, know of no keyboard of Windows'.
    const quint32 code = nativeScanCode & 0xff;
    if (code == 0 || nativeScanCode > 0x1ff || !qGuiApp
        || QGuiApplication::platformName() != QLatin1String("windows"))
        return std::nullopt;
    const UINT scanCode = (nativeScanCode & 0x100) ? 0xe000 | code : code;
    const UINT virtualKey = ::MapVirtualKeyW(scanCode, MAPVK_VSC_TO_VK_EX);
    if (virtualKey == 0)
        return std::nullopt;
    // The key's state as the keyboard has it now, not as the window's
    // queue of messages has got to it.
    return (::GetAsyncKeyState(int(virtualKey)) & 0x8000) != 0;
}

} // namespace morvelt
