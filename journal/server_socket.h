#pragma once

#include <QSqlDatabase>

namespace morvelt {

// The socket of an open PostgreSQL connection, through the libpq that Qt's
// driver has loaded (Morvelt itself does not link libpq, so that a bench
// with an SQLite journal needs none); -1 where there is none.
qintptr serverSocket(const QSqlDatabase &db);

// Shuts the socket down both ways, without closing it: whatever waits on it
// returns at once, from any thread, and its owner closes it as ever.
void cutServerSocket(qintptr socket);

// The PGconn of an open connection of Qt's PostgreSQL driver; nullptr where
// it is none.
void *libpqConnection(const QSqlDatabase &db);

// A function of the libpq already loaded in this process (by Qt's driver),
// or null where none is loaded: it never loads one.
void *loadedLibpqFunction(const char *name);

} // namespace morvelt
