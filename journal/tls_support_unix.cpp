#include "tls_support.h"

namespace morvelt {

QString tlsRefusal(const QString &, const QString &)
{
    // Debian's libpq has TLS.
    return {};
}

} // namespace morvelt
