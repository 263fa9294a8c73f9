#include "server_socket.h"

#include <QSqlDriver>
#include <QVariant>

namespace morvelt {

qintptr serverSocket(const QSqlDatabase &db)
{
    if (!db.isOpen() || db.driverName() != u"QPSQL" || !db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    // PGconn, which Qt names by its struct's name.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return -1;
    const void *connection = *static_cast<void *const *>(handle.constData());
    // Qt's driver has loaded libpq by the time a connection is open; it is
    // not loaded here for anyone else.
    using SocketOf = int (*)(const void *connection); // libpq's PQsocket
    static const auto socketOf = reinterpret_cast<SocketOf>(loadedLibpqFunction("PQsocket"));
    return connection && socketOf ? socketOf(connection) : -1;
}

} // namespace morvelt
