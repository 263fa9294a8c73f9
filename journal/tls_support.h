#pragma once

#include <QString>

namespace morvelt {

// Why a PostgreSQL connection parameter cannot be had from this build's
// libpq, or an empty text. On Windows libpq is built without TLS (Debian
// has no OpenSSL for mingw): a URI that asks for TLS is refused rather than
// connected in the clear or failing at every write. Each platform has its
// own (tls_support_unix.cpp, tls_support_win.cpp).
QString tlsRefusal(const QString &name, const QString &value);

} // namespace morvelt
