#pragma once

#include <QSqlDatabase>
#include <QString>

namespace morvelt {

// A bound, on the client's side, on how long the calling thread waits for a
// PostgreSQL server's answer on one connection. A server's process that
// stands still (stopped, swapped out) has a kernel that still answers for it:
// the keepalives go on, and the statement time-out it would enforce itself
// never comes. Once the bound runs out, the connection's socket is shut down
// from another thread, so that the statement under way fails at once; the
// connection is then of no more use, and its owner drops it.
//
// For as long as it lives, the connection must stay open. Nothing is done
// for a connection that is not open or not of PostgreSQL.
class ServerDeadline
{
public:
    ServerDeadline(const QSqlDatabase &db, int ms);
    ~ServerDeadline();
    ServerDeadline(const ServerDeadline &) = delete;
    ServerDeadline &operator=(const ServerDeadline &) = delete;

    // Whether the bound ran out and the connection was given up.
    bool expired() const;
    // A statement's error as it stands, or, where the bound ran out, as the
    // server's silence that it was (a passing fault: no answer).
    QString errorText(const QString &error) const;

private:
    quint64 m_id = 0; // 0: nothing watched
    int m_ms = 0;
};

} // namespace morvelt
