#pragma once

#include <QtGlobal>

namespace morvelt {

// The last `byte` among the `size` bytes at `data`, or null. With the C
// library's own search where it has one (byte_search_unix.cpp,
// byte_search_win.cpp).
const char *findLastByte(const char *data, char byte, qsizetype size);

} // namespace morvelt
