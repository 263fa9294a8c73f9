#include "server_socket.h"

#include <QSqlDriver>
#include <QVariant>

namespace morvelt {

void *libpqConnection(const QSqlDatabase &db)
{
    if (!db.isOpen() || db.driverName() != u"QPSQL" || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // PGconn, which Qt names by its struct's name.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

qintptr serverSocket(const QSqlDatabase &db)
{
    const void *connection = libpqConnection(db);
    // Qt's driver has loaded libpq by the time a connection is open; it is
    // not loaded here for anyone else.
    using SocketOf = int (*)(const void *connection); // libpq's PQsocket
    static const auto socketOf = reinterpret_cast<SocketOf>(loadedLibpqFunction("PQsocket"));
    return connection && socketOf ? socketOf(connection) : -1;
}

} // namespace morvelt
