#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QUuid>

namespace morvelt {

// A database connection name of its own, for the calling thread: the
// connection made under it is closed and removed when this goes. Every
// QSqlDatabase and QSqlQuery on it must be gone by then.
class ScopedConnection
{
public:
    explicit ScopedConnection(const QString &prefix)
        : m_name(prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }
    ~ScopedConnection()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    ScopedConnection(const ScopedConnection &) = delete;
    ScopedConnection &operator=(const ScopedConnection &) = delete;

    const QString &name() const { return m_name; }
    // The connection made under this name, not opened again if closed.
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

} // namespace morvelt
