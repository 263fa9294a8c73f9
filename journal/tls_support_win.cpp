/*
 * Looks at one connection parameter at a time and refuses the values that make TLS a must, naming
 * the pair in the message.
 */
#include "tls_support.h"

#include <QStringList>

namespace morvelt {

QString tlsRefusal(const QString &name, const QString &value)
{
    // sslmode=prefer passes, since libpq then goes on without TLS where it has none;
    // sslmode=require would not.
    const bool asksForTls = (name == u"sslmode"
                             && QStringList{QStringLiteral("require"), QStringLiteral("verify-ca"),
                                            QStringLiteral("verify-full")}
                                    .contains(value))
        || (name == u"requiressl" && value == u"1") || (name == u"sslnegotiation" && value == u"direct");
    if (!asksForTls)
        return {};
    return QStringLiteral("it asks for TLS (%1=%2), which Morvelt for Windows does not have: its PostgreSQL "
                          "client is built without TLS. Reach the server over a network you trust, or "
                          "through a tunnel, without %1")
        .arg(name, value);
}

} // namespace morvelt
