/*
 * Looks up functions in a libpq the process already has loaded, and shuts sockets down both ways.
 */
#include "server_socket.h"

#include <dlfcn.h>
#include <sys/socket.h>

namespace morvelt {

void *loadedLibpqFunction(const char *name)
{
    void *libpq = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
    return libpq ? ::dlsym(libpq, name) : nullptr;
}

void cutServerSocket(qintptr socket)
{
    ::shutdown(int(socket), SHUT_RDWR);
}

} // namespace morvelt
