#pragma once

#include <QtGlobal>

#include <optional>

namespace morvelt {

// Whether the key that a key event of this platform gives as
// `nativeScanCode` is down at this moment, as the windowing system itself
// keeps it; nothing where the platform cannot say (the offscreen one).
std::optional<bool> isKeyDownNow(quint32 nativeScanCode);

} // namespace morvelt
