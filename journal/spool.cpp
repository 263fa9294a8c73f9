#include "spool.h"

#include "journal_database.h"
#include "private_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

QString Spool::pathFor(const JournalTarget &target)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = QDir::homePath() + QStringLiteral("/.local/state");
    const QByteArray hash = QCryptographicHash::hash(target.key().toUtf8(), QCryptographicHash::Sha256).toHex();
    return state + QStringLiteral("/morvelt/spool/") + QString::fromLatin1(hash.left(32)) + QStringLiteral(".sqlite");
}

bool Spool::open(const QString &path, const QString &connectionName, QString *error)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error))
        return false;
    JournalTarget file;
    file.path = path;
    // Its own writers are quick; a bench waits a moment at most.
    QSqlDatabase db = openJournalDatabase(file, connectionName, 1000, error);
    m_connection = connectionName;
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spool (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                                   " id TEXT NOT NULL UNIQUE, record TEXT NOT NULL)"))) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    return true;
}

void Spool::close()
{
    m_insert.reset();
    if (m_connection.isEmpty())
        return;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    m_connection.clear();
}

bool Spool::add(const PressRecord &record, QString *error)
{
    if (!m_insert) {
        m_insert = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        if (!m_insert->prepare(QStringLiteral("INSERT INTO spool (id, record) VALUES (?, ?)"))) {
            *error = sqlErrorText(m_insert->lastError());
            m_insert.reset();
            return false;
        }
    }
    m_insert->bindValue(0, record.id);
    m_insert->bindValue(1, QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
    if (m_insert->exec())
        return true;
    *error = sqlErrorText(m_insert->lastError());
    return false;
}

QList<Spool::Entry> Spool::oldest(int count, QString *error)
{
    QList<Entry> entries;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("SELECT seq, record FROM spool ORDER BY seq LIMIT ?"));
    query.addBindValue(count);
    if (!query.exec()) {
        *error = sqlErrorText(query.lastError());
        return entries;
    }
    while (query.next())
        entries.append({query.value(0).toLongLong(),
                        PressRecord::fromJson(QJsonDocument::fromJson(query.value(1).toString().toUtf8()).object())});
    return entries;
}

bool Spool::remove(const QList<qint64> &seqs, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        *error = sqlErrorText(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    for (qint64 seq : seqs) {
        query.prepare(QStringLiteral("DELETE FROM spool WHERE seq = ?"));
        query.addBindValue(seq);
        if (!query.exec()) {
            *error = sqlErrorText(query.lastError());
            db.rollback();
            return false;
        }
    }
    if (db.commit())
        return true;
    *error = sqlErrorText(db.lastError());
    db.rollback();
    return false;
}

int Spool::size()
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("SELECT count(*) FROM spool")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace morvelt
