#include "report/libpq_functions.h"

#include <dlfcn.h>

namespace morvelt {

void *libpqFunction(const char *name)
{
    // Qt's driver has loaded libpq by the time a connection is open; it is
    // not loaded here for anyone else.
    void *libpq = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    return libpq ? ::dlsym(libpq, name) : nullptr;
}

} // namespace morvelt
