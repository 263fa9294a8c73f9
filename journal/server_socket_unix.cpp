#include "server_socket.h"

#include <QSqlDriver>
#include <QVariant>

#include <dlfcn.h>
#include <sys/socket.h>

namespace morvelt {

namespace {

using SocketOf = int (*)(const void *connection); // libpq's PQsocket

SocketOf socketOf()
{
    // Qt's driver has loaded libpq by the time a connection is open; it is
    // not loaded here for anyone else.
    static const SocketOf found = [] {
        void *libpq = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_NOLOAD);
        return libpq ? reinterpret_cast<SocketOf>(::dlsym(libpq, "PQsocket")) : nullptr;
    }();
    return found;
}

} // namespace

qintptr serverSocket(const QSqlDatabase &db)
{
    if (!db.isOpen() || db.driverName() != u"QPSQL" || !db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    // PGconn, which Qt names by its struct's name.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return -1;
    const void *connection = *static_cast<void *const *>(handle.constData());
    const SocketOf socket = socketOf();
    return connection && socket ? socket(connection) : -1;
}

void cutServerSocket(qintptr socket)
{
    ::shutdown(int(socket), SHUT_RDWR);
}

} // namespace morvelt
