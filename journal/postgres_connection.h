#pragma once

#include "journal_target.h"

#include <QString>
#include <QUrl>

namespace morvelt {

// What the PostgreSQL driver is given to reach a journal, each part as the
// QSqlDatabase setter of its name takes it. A part left empty is not given
// to libpq at all, which then takes it from its own places: a service file
// (PGSERVICEFILE, ~/.pg_service.conf), PGPASSWORD, the password file
// (PGPASSFILE, ~/.pgpass), PGUSER, PGHOST, and so on.
struct PostgresConnection
{
    QString host; // a name, an address, or the folder of a local socket
    int port = -1; // -1: libpq's own
    QString user;
    QString password;
    QString database;
    // libpq's keyword=value options, ';' between them (the driver puts a
    // blank in the place of every ';', within a value too, and passes the
    // rest on as it stands).
    QString options;
};

// Why libpq cannot be given a URI's parameters as they stand, or an empty
// text. Every libpq connection parameter is taken except:
// client_encoding (the driver speaks UTF-8 and sets that itself) and
// replication (such a connection keeps no tables); none may be given twice,
// hold a NUL, or, for those that go on as options, hold a ';'. A host is
// named, by the URI, host, hostaddr or a service.
QString postgresUriProblem(const QUrl &uri);

// The URI without what must never be shown: the password of its user part
// and the parameters password and sslpassword.
QUrl postgresUriWithoutSecrets(const QUrl &uri);

// The bounds of Morvelt's own sessions, so that no bench holds up another
// and none waits on a server without end.
// A statement waits this long at most for a lock that another session
// holds (a series' row another bench is taking a block of).
constexpr int LockWaitMs = 3000;
// A session that stops inside a transaction (a frozen bench, a PC that lost
// its power or its link) is ended by the server after this long, and what
// it held is let go.
constexpr int IdleInTransactionMs = 5000;
// A server that stops answering is given up after this long: by the kernel
// where the link is gone (tcp_user_timeout, keepalives), by the bench itself
// where the server's process stands still (ServerDeadline).
constexpr int NoAnswerMs = 10000;

// The connection that `target`'s URI names: the parameters host, user,
// password and dbname stand before the URI's own parts, its port before the
// parameter port; every other parameter goes on to libpq as the URI gives
// it. What the URI does not set is bounded for a slow link: connecting
// within max(10 s, waitMs), each statement within max(30 s, waitMs), a lock
// waited for within LockWaitMs, a transaction left open ended after
// IdleInTransactionMs, and a link that is gone found within NoAnswerMs.
PostgresConnection postgresConnection(const JournalTarget &target, int waitMs);

// A value as libpq's keyword=value options take it: in single quotes, with
// a backslash before every quote and backslash, where it is empty or holds
// a blank, a quote or a backslash.
QString connectOptionValue(const QString &value);

} // namespace morvelt
