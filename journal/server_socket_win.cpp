/*
 * Looks up functions in a libpq.dll the process already has, taking no reference to it, and shuts
 * sockets down.
 */
#include "server_socket.h"

#include <winsock2.h>
#include <windows.h>

namespace morvelt {

void *loadedLibpqFunction(const char *name)
{
    const HMODULE libpq = ::GetModuleHandleW(L"libpq.dll");
    return libpq ? reinterpret_cast<void *>(::GetProcAddress(libpq, name)) : nullptr;
}

void cutServerSocket(qintptr socket)
{
    ::shutdown(SOCKET(socket), SD_BOTH);
}

} // namespace morvelt
