#pragma once

#include "journal_target.h"

#include <QString>

namespace morvelt {

// What the PostgreSQL driver is given to reach a journal, each part as the
// QSqlDatabase setter of its name takes it.
struct PostgresConnection
{
    QString host; // a name, an address, or the folder of a local socket
    int port = -1; // -1: libpq's own
    QString user;
    QString password;
    QString database;
    // libpq's keyword=value options, ';' between them (the driver puts a
    // blank in the place of every ';', within a value too).
    QString options;
};

// The connection that `target`'s URI names: the parameters host, user,
// password and dbname stand before the URI's own parts, its port before the
// parameter port. sslmode and application_name go on to libpq. Every call
// is bounded by `waitMs` (at least 2 s): connecting, each statement, and a
// server that stops answering, which the keepalives find within seconds.
PostgresConnection postgresConnection(const JournalTarget &target, int waitMs);

// A value as libpq's keyword=value options take it: in single quotes, with
// a backslash before every quote and backslash, where it is empty or holds
// a blank, a quote or a backslash.
QString connectOptionValue(const QString &value);

} // namespace morvelt
