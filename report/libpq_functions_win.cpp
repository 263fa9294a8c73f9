#include "report/libpq_functions.h"

#include <windows.h>

namespace morvelt {

void *libpqFunction(const char *name)
{
    // Qt's driver has loaded libpq by the time a connection is open; it is
    // not loaded here for anyone else.
    const HMODULE libpq = ::GetModuleHandleW(L"libpq.dll");
    return libpq ? reinterpret_cast<void *>(::GetProcAddress(libpq, name)) : nullptr;
}

} // namespace morvelt
