#include "postgres_connection.h"

#include "tls_support.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace morvelt {

namespace {

// The parameters that the driver's own setters carry.
const QStringList &setterParameters()
{
    static const QStringList names{QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user"),
                                   QStringLiteral("password"), QStringLiteral("dbname")};
    return names;
}

// The other connection parameters of libpq (those of release 17 and
// before), which go on to it as keyword=value options. A libpq too old for
// one refuses it by name when connecting.
const QStringList &optionParameters()
{
    static const QStringList names{
        QStringLiteral("hostaddr"), QStringLiteral("passfile"), QStringLiteral("require_auth"),
        QStringLiteral("channel_binding"), QStringLiteral("connect_timeout"), QStringLiteral("options"),
        QStringLiteral("application_name"), QStringLiteral("fallback_application_name"),
        QStringLiteral("keepalives"), QStringLiteral("keepalives_idle"), QStringLiteral("keepalives_interval"),
        QStringLiteral("keepalives_count"), QStringLiteral("tcp_user_timeout"), QStringLiteral("sslmode"),
        QStringLiteral("sslnegotiation"), QStringLiteral("requiressl"), QStringLiteral("sslcompression"),
        QStringLiteral("sslcert"), QStringLiteral("sslkey"), QStringLiteral("sslpassword"),
        QStringLiteral("sslcertmode"), QStringLiteral("sslrootcert"), QStringLiteral("sslcrl"),
        QStringLiteral("sslcrldir"), QStringLiteral("sslsni"), QStringLiteral("requirepeer"),
        QStringLiteral("ssl_min_protocol_version"), QStringLiteral("ssl_max_protocol_version"),
        QStringLiteral("gssencmode"), QStringLiteral("krbsrvname"), QStringLiteral("gsslib"),
        QStringLiteral("gssdelegation"), QStringLiteral("service"), QStringLiteral("target_session_attrs"),
        QStringLiteral("load_balance_hosts")};
    return names;
}

// libpq parameters that a journal cannot use, and why.
QString refusal(const QString &name)
{
    if (name == u"client_encoding")
        return QStringLiteral("client_encoding is not taken: the driver speaks UTF-8 and sets that itself");
    if (name == u"replication")
        return QStringLiteral("replication is not taken: such a connection keeps no tables");
    return {};
}

struct Parameter
{
    QString name;
    QString value;
    bool hasValue = false;
};

// The URI's query, in order, each name and value percent-decoded as libpq
// decodes them ('+' is a plus sign).
QList<Parameter> parameters(const QUrl &uri)
{
    QList<Parameter> found;
    const QString query = uri.query(QUrl::FullyEncoded);
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = pair.indexOf(u'=');
        const auto decoded = [](const QString &part) { return QUrl::fromPercentEncoding(part.toLatin1()); };
        found.append({decoded(pair.left(equals)), equals < 0 ? QString() : decoded(pair.mid(equals + 1)),
                      equals >= 0});
    }
    return found;
}

const Parameter *find(const QList<Parameter> &found, const QString &name)
{
    const auto it = std::find_if(found.cbegin(), found.cend(), [&](const Parameter &p) { return p.name == name; });
    return it == found.cend() ? nullptr : &*it;
}

} // namespace

QString connectOptionValue(const QString &value)
{
    const bool plain = !value.isEmpty() && !value.contains(u'\'') && !value.contains(u'\\')
                       && std::none_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSpace(); });
    if (plain)
        return value;
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

QString postgresUriProblem(const QUrl &uri)
{
    const QList<Parameter> found = parameters(uri);
    QStringList seen;
    for (const Parameter &parameter : found) {
        const QString &name = parameter.name;
        if (const QString why = refusal(name); !why.isEmpty())
            return why;
        const bool option = optionParameters().contains(name);
        if (!parameter.hasValue || (!option && !setterParameters().contains(name)))
            return QStringLiteral("it has a parameter that is not understood (%1)").arg(name);
        if (seen.contains(name))
            return QStringLiteral("it gives %1 twice").arg(name);
        seen << name;
        if (parameter.value.contains(QChar(0)))
            return QStringLiteral("the value of %1 holds a NUL byte").arg(name);
        if (const QString why = tlsRefusal(name, parameter.value); !why.isEmpty())
            return why;
        if (option && parameter.value.contains(u';'))
            return QStringLiteral("the value of %1 holds a ';', which Qt's PostgreSQL driver cannot pass on")
                .arg(name);
        if (name == u"port") {
            bool number = false;
            const int port = parameter.value.toInt(&number);
            if (!number || port < 1 || port > 65535)
                return QStringLiteral("its port is not a number from 1 to 65535");
        }
    }
    // A service names its host in the service file.
    if (uri.host().isEmpty() && !find(found, QStringLiteral("host")) && !find(found, QStringLiteral("hostaddr"))
        && !find(found, QStringLiteral("service")))
        return QStringLiteral("it names no host (for a local socket: ?host=/run/postgresql)");
    return {};
}

QUrl postgresUriWithoutSecrets(const QUrl &uri)
{
    QStringList kept;
    for (const QString &pair : uri.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
        const QString name = QUrl::fromPercentEncoding(pair.section(u'=', 0, 0).toLatin1());
        if (name != u"password" && name != u"sslpassword")
            kept << pair;
    }
    QUrl shown = uri.adjusted(QUrl::RemovePassword);
    shown.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'), QUrl::StrictMode);
    return shown;
}

PostgresConnection postgresConnection(const JournalTarget &target, int waitMs)
{
    const QUrl &uri = target.uri;
    const QList<Parameter> found = parameters(uri);
    const auto parameter = [&](const QString &name, const QString &otherwise) {
        const Parameter *given = find(found, name);
        return given ? given->value : otherwise;
    };
    PostgresConnection connection;
    connection.host = parameter(QStringLiteral("host"), uri.host(QUrl::FullyDecoded));
    if (uri.port() > 0)
        connection.port = uri.port();
    else if (const Parameter *port = find(found, QStringLiteral("port")))
        connection.port = port->value.toInt();
    connection.user = parameter(QStringLiteral("user"), uri.userName(QUrl::FullyDecoded));
    connection.password = parameter(QStringLiteral("password"), uri.password(QUrl::FullyDecoded));
    connection.database = parameter(QStringLiteral("dbname"), uri.path(QUrl::FullyDecoded).mid(1));

    // Bounds for a slow link where the URI sets none: connecting takes
    // several round trips (TCP, TLS, authentication). A link that is gone
    // is found within NoAnswerMs, whether data waits to be sent
    // (tcp_user_timeout) or none does (the keepalives: 4 s of silence, then
    // three unanswered probes 2 s apart).
    QStringList options;
    const QList<std::pair<QString, QString>> bounds{
        {QStringLiteral("connect_timeout"), QString::number(qMax(10, waitMs / 1000))},
        {QStringLiteral("keepalives_idle"), QStringLiteral("4")},
        {QStringLiteral("keepalives_interval"), QStringLiteral("2")},
        {QStringLiteral("keepalives_count"), QStringLiteral("3")},
        {QStringLiteral("tcp_user_timeout"), QString::number(NoAnswerMs)}};
    for (const auto &[name, value] : bounds)
        if (!find(found, name))
            options << name + u'=' + value;
    // The server's own options: a bound on every statement, on every wait
    // for a lock, and on a transaction left open, which the URI's options
    // may change, as they come after them.
    QString serverOptions = QStringLiteral("-c statement_timeout=%1 -c lock_timeout=%2"
                                           " -c idle_in_transaction_session_timeout=%3")
                                .arg(qMax(30000, waitMs))
                                .arg(LockWaitMs)
                                .arg(IdleInTransactionMs);
    if (const Parameter *given = find(found, QStringLiteral("options")))
        serverOptions += u' ' + given->value;
    options << QStringLiteral("options=") + connectOptionValue(serverOptions);
    for (const Parameter &given : found)
        if (given.name != u"options" && optionParameters().contains(given.name))
            options << given.name + u'=' + connectOptionValue(given.value);
    connection.options = options.join(u';');
    return connection;
}

} // namespace morvelt
