/*
 * Asks Windows for the name, and the environment only where that fails.
 */
#include "user_name.h"

#include <windows.h>

namespace morvelt {

QString userName()
{
    wchar_t name[257]; // UNLEN + 1
    DWORD size = DWORD(std::size(name));
    // On success `size` counts the closing null too: a name of 4 letters gives 5.
    if (::GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size - 1));
    return qEnvironmentVariable("USERNAME");
}

} // namespace morvelt
