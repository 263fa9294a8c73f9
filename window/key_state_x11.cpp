#include "key_state.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace morvelt {

std::optional<bool> isKeyDownNow(quint32 nativeScanCode)
{
    // X11 key codes run from 8 to 255; the keymap holds a bit for each.
    if (nativeScanCode < 8 || nativeScanCode > 255)
        return std::nullopt;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    xcb_query_keymap_reply_t *keymap = xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr);
    if (!keymap)
        return std::nullopt;
    const bool down = keymap->keys[nativeScanCode / 8] & (1u << (nativeScanCode % 8));
    std::free(keymap);
    return down;
}

} // namespace morvelt
