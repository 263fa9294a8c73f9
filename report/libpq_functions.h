#pragma once

#include "journal/server_socket.h" // libpqConnection, loadedLibpqFunction

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace morvelt {

// The few functions of libpq that reading back calls itself, from the libpq
// that Qt's driver has loaded (Morvelt links none, so that a bench with an
// SQLite journal needs none), for what the driver does not offer: a table
// streamed by COPY.
struct Libpq
{
    // libpq's ExecStatusType, as far as it is read here.
    enum Status { CommandOk = 1, TuplesOk = 2, CopyOut = 3 };

    void *(*exec)(void *connection, const char *statement);
    int (*resultStatus)(const void *result);
    char *(*resultErrorMessage)(const void *result);
    char *(*resultErrorField)(const void *result, int field);
    void (*clear)(void *result);
    int (*getCopyData)(void *connection, char **buffer, int async);
    void *(*getResult)(void *connection);
    char *(*errorMessage)(const void *connection);
    char *(*escapeLiteral)(void *connection, const char *text, size_t length);
    void (*freemem)(void *memory);

    // The statement with its values written in, in place of each '?'
    // outside a quoted text: numbers as they are, texts quoted by libpq. For
    // COPY, which takes no bound values, and for a statement run once, which
    // goes to the server in one round trip so.
    bool writeIn(void *connection, const QString &statement, const QVariantList &values, QByteArray *out,
                 QString *error) const;
};

// libpq's functions, where Qt's driver has loaded it; nullptr where not.
const Libpq *loadedLibpq();

} // namespace morvelt
