#include "postgres_connection.h"

#include <QUrlQuery>

#include <algorithm>

namespace morvelt {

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

PostgresConnection postgresConnection(const JournalTarget &target, int waitMs)
{
    const QUrl &uri = target.uri;
    const QUrlQuery parameters(uri);
    const auto parameter = [&](const QString &name, const QString &otherwise) {
        return parameters.hasQueryItem(name) ? parameters.queryItemValue(name, QUrl::FullyDecoded) : otherwise;
    };
    PostgresConnection connection;
    connection.host = parameter(QStringLiteral("host"), uri.host());
    if (uri.port() > 0)
        connection.port = uri.port();
    else if (parameters.hasQueryItem(QStringLiteral("port")))
        connection.port = parameters.queryItemValue(QStringLiteral("port")).toInt();
    connection.user = parameter(QStringLiteral("user"), uri.userName(QUrl::FullyDecoded));
    connection.password = parameter(QStringLiteral("password"), uri.password(QUrl::FullyDecoded));
    connection.database = parameter(QStringLiteral("dbname"), uri.path().mid(1));

    QStringList options{QStringLiteral("connect_timeout=%1").arg(qMax(2, waitMs / 1000)),
                        QStringLiteral("keepalives_idle=5"), QStringLiteral("keepalives_interval=2"),
                        QStringLiteral("keepalives_count=2"),
                        QStringLiteral("options='-c statement_timeout=%1'").arg(qMax(2000, waitMs))};
    for (const QString &name : {QStringLiteral("sslmode"), QStringLiteral("application_name")})
        if (parameters.hasQueryItem(name))
            options << name + u'=' + connectOptionValue(parameters.queryItemValue(name, QUrl::FullyDecoded));
    connection.options = options.join(u';');
    return connection;
}

} // namespace morvelt
