#include "spool.h"

#include "journal_database.h"
#include "private_paths.h"
#include "process_start.h"
#include "state_folder.h"
#include "scoped_connection.h"
#include "sql_transaction.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <QCoreApplication>
#include <QThread>

#include <limits>

namespace morvelt {

namespace {

QString json(const PressRecord &record)
{
    return QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
}

PressRecord fromJson(const QByteArray &utf8)
{
    return PressRecord::fromJson(QJsonDocument::fromJson(utf8).object());
}

} // namespace

bool isDamagedFileError(const QString &error)
{
    return error.contains(QLatin1String("malformed")) || error.contains(QLatin1String("not a database"))
        || error.contains(QLatin1String("disk image"));
}

QString Spool::pathFor(const JournalTarget &target)
{
    const QString state = userStateFolder();
    const QByteArray hash = QCryptographicHash::hash(target.key().toUtf8(), QCryptographicHash::Sha256).toHex();
    return state + QStringLiteral("/morvelt/spool/") + QString::fromLatin1(hash.left(32)) + QStringLiteral(".sqlite");
}

QString Spool::thisOwner()
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("%1:%2").arg(pid).arg(QString::fromLatin1(processStartTime(pid)));
}

bool Spool::ownerAlive(const QString &owner)
{
    const qsizetype colon = owner.indexOf(u':');
    bool number = false;
    const qint64 pid = owner.left(colon).toLongLong(&number);
    if (!number || colon < 0)
        return false;
    return processStartTime(pid) == owner.mid(colon + 1).toLatin1();
}

bool Spool::open(const QString &path, const QString &connectionPrefix, QString *error, bool *damaged)
{
    close();
    if (damaged)
        *damaged = false;
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error))
        return false;
    // Every user of the spool holds its lock shared; only a repair holds it
    // alone. A repair is brief: waited for a moment at most.
    m_lock.open(path + QStringLiteral(".lock"));
    bool locked = false;
    for (int tries = 0; m_lock.isOpen() && !locked && tries < 20; ++tries) {
        locked = m_lock.tryLock(FileLock::Mode::Shared);
        if (!locked)
            QThread::msleep(100);
    }
    if (!locked) {
        *error = QStringLiteral("the spool is being repaired by another Morvelt");
        close();
        return false;
    }
    JournalTarget file;
    file.path = path;
    m_connection = std::make_unique<ScopedConnection>(connectionPrefix);
    // Its own writers are quick; a bench waits a moment at most.
    QSqlDatabase db = openJournalDatabase(file, m_connection->name(), 1000, error);
    const QVariantList none;
    // A commit is on the disk before it returns.
    bool ok = db.isOpen() && exec(QStringLiteral("PRAGMA synchronous=FULL"), none, error);
    // A record that leaves is not written over with zeros where that costs
    // more writing: the journal keeps it in any case.
    ok = ok && exec(QStringLiteral("PRAGMA secure_delete=FAST"), none, error);
    if (ok && damaged) {
        QSqlQuery check(db);
        if (check.exec(QStringLiteral("PRAGMA quick_check")) && check.next()
            && check.value(0).toString() != QLatin1String("ok")) {
            *error = QStringLiteral("the spool is damaged: ") + check.value(0).toString();
            ok = false;
        } else if (check.lastError().isValid()) {
            *error = sqlErrorText(check.lastError());
            ok = false;
        }
    }
    ok = ok
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS spool (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " id TEXT NOT NULL UNIQUE, record TEXT NOT NULL)"),
                none, error)
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS started (id TEXT PRIMARY KEY, owner TEXT NOT NULL,"
                               " record TEXT NOT NULL)"),
                none, error)
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS held_numbers (series TEXT NOT NULL,"
                               " first INTEGER NOT NULL, last INTEGER NOT NULL, PRIMARY KEY (series, first))"),
                none, error)
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS held_slots (release_id INTEGER PRIMARY KEY,"
                               " count INTEGER NOT NULL)"),
                none, error)
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS known_releases (folder TEXT PRIMARY KEY,"
                               " releases TEXT NOT NULL)"),
                none, error)
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS set_aside (seq INTEGER PRIMARY KEY, id TEXT NOT NULL,"
                               " record TEXT NOT NULL, error TEXT NOT NULL, at_ms BIGINT NOT NULL)"),
                none, error)
        && makeRetryTables(error);
    if (ok)
        return true;
    if (damaged)
        *damaged = isDamagedFileError(*error) || error->startsWith(QLatin1String("the spool is damaged"));
    db = QSqlDatabase();
    close();
    return false;
}

void Spool::close()
{
    m_insert.reset();
    m_connection.reset();
    m_lock.close();
}

bool Spool::exec(const QString &statement, const QVariantList &values, QString *error)
{
    QSqlQuery query(m_connection->database());
    bool ok = values.isEmpty() ? query.exec(statement) : query.prepare(statement);
    if (ok && !values.isEmpty()) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok)
        *error = sqlErrorText(query.lastError());
    return ok;
}

bool Spool::mark(const PressRecord &started, const QString &owner, QString *error)
{
    // A mark need only outlive Morvelt, not the PC: it is not waited onto
    // the disk (the record that replaces it is, and takes the mark along).
    const QVariantList none;
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"), none, error);
    const bool ok = exec(QStringLiteral("INSERT OR REPLACE INTO started (id, owner, record) VALUES (?, ?, ?)"),
                         {started.id, owner, json(started)}, error);
    QString restoring;
    exec(QStringLiteral("PRAGMA synchronous=FULL"), none, &restoring);
    return ok;
}

bool Spool::add(const PressRecord &record, QString *error)
{
    QSqlDatabase db = m_connection->database();
    return inTransaction(db, [&](QString *error) {
        if (!m_insert) {
            m_insert = std::make_unique<QSqlQuery>(db);
            if (!m_insert->prepare(QStringLiteral("INSERT INTO spool (id, record) VALUES (?, ?)"))) {
                *error = sqlErrorText(m_insert->lastError());
                m_insert.reset();
                return false;
            }
        }
        m_insert->bindValue(0, record.id);
        m_insert->bindValue(1, json(record));
        if (!m_insert->exec()) {
            *error = sqlErrorText(m_insert->lastError());
            return false;
        }
        // What the series does with the number of a press not «Готово», in
        // the same transaction as the press's record.
        return exec(QStringLiteral("DELETE FROM started WHERE id = ?"), {record.id}, error)
            && noteAttempt(record, error);
    }, error);
}

int Spool::endMarksOfGone(QString *error)
{
    QList<PressRecord> ended;
    {
        QSqlQuery query(m_connection->database());
        if (!query.exec(QStringLiteral("SELECT owner, CAST(record AS BLOB) FROM started"))) {
            *error = sqlErrorText(query.lastError());
            return -1;
        }
        while (query.next()) {
            if (ownerAlive(query.value(0).toString()))
                continue;
            PressRecord record = fromJson(query.value(1).toByteArray());
            record.runEnd = QStringLiteral("interrupted");
            record.endedMs = record.startedMs;
            ended.append(record);
        }
    }
    for (const PressRecord &record : std::as_const(ended)) {
        if (!add(record, error))
            return -1;
        // Not «Готово»: the order's slot is there for the next press.
        if (record.orderSlot && !holdSlots(record.releaseId, 1, error))
            return -1;
    }
    return int(ended.size());
}

QList<Spool::Entry> Spool::entries(const QString &statement, const QVariant &value, qsizetype bytes,
                                   QString *error)
{
    QList<Entry> entries;
    QSqlQuery query(m_connection->database());
    query.setForwardOnly(true);
    query.prepare(statement);
    query.addBindValue(value);
    if (!query.exec()) {
        *error = sqlErrorText(query.lastError());
        return entries;
    }
    qsizetype read = 0;
    while (read < bytes && query.next()) {
        // The record's UTF-8 as the file has it, with no turn through UTF-16.
        const QByteArray record = query.value(1).toByteArray();
        read += record.size();
        entries.append({query.value(0).toLongLong(), fromJson(record)});
    }
    // A row that cannot be read ends the loop with the error; finish()
    // would clear it.
    if (query.lastError().isValid())
        *error = sqlErrorText(query.lastError());
    else
        query.finish();
    return entries;
}

QList<Spool::Entry> Spool::oldest(int count, qsizetype bytes, QString *error)
{
    return entries(QStringLiteral("SELECT seq, CAST(record AS BLOB) FROM spool ORDER BY seq LIMIT ?"), count, bytes,
                   error);
}

bool Spool::remove(const QList<qint64> &seqs, QString *error)
{
    // What leaves the spool is in the journal already: a removal that a
    // power cut undoes only offers a record again, which the journal passes
    // over. It is not waited onto the disk, so that it never holds up the
    // next press's mark.
    const QVariantList none;
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"), none, error);
    const auto restore = qScopeGuard([this] {
        QString restoring;
        exec(QStringLiteral("PRAGMA synchronous=FULL"), {}, &restoring);
    });
    QSqlDatabase db = m_connection->database();
    return inTransaction(db, [&](QString *error) {
        // A statement for as many as a batch holds.
        constexpr qsizetype AStatement = 256;
        bool ok = true;
        for (qsizetype first = 0; ok && first < seqs.size(); first += AStatement) {
            const QList<qint64> some = seqs.mid(first, AStatement);
            QVariantList values;
            for (qint64 seq : some)
                values << seq;
            ok = exec(QStringLiteral("DELETE FROM spool WHERE seq IN (%1)")
                          .arg(QStringList(some.size(), QStringLiteral("?")).join(u',')),
                      values, error);
        }
        return ok;
    }, error);
}

bool Spool::setAside(qint64 seq, const QString &why, QString *error)
{
    QSqlDatabase db = m_connection->database();
    return inTransaction(db, [&](QString *error) {
        return exec(QStringLiteral("INSERT OR REPLACE INTO set_aside (seq, id, record, error, at_ms)"
                                   " SELECT seq, id, record, ?, ? FROM spool WHERE seq = ?"),
                    {why, QDateTime::currentMSecsSinceEpoch(), seq}, error)
            && exec(QStringLiteral("DELETE FROM spool WHERE seq = ?"), {seq}, error);
    }, error);
}

int Spool::size()
{
    QSqlQuery query(m_connection->database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM spool")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

int Spool::setAsideCount()
{
    QSqlQuery query(m_connection->database());
    if (!query.exec(QStringLiteral("SELECT count(*) FROM set_aside")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

int Spool::salvage(const QString &path, QString *keptAs, QString *error)
{
    // Row by row, by the place of each: a damaged page loses its own rows,
    // not the ones after it.
    struct Row
    {
        QString table;
        QVariantList values;
    };
    QList<Row> rows;
    // Never under another Morvelt that has the spool open: the file would
    // move away beneath it, with what it keeps.
    FileLock lock;
    if (!lock.open(path + QStringLiteral(".lock")) || !lock.tryLock(FileLock::Mode::Alone)) {
        *error = QStringLiteral("the spool is damaged and another Morvelt has it open: close every Morvelt of this "
                                "journal, and the next start repairs it");
        return -1;
    }
    {
        const ScopedConnection reading(QStringLiteral("spool-salvage"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), reading.name());
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            const struct
            {
                const char *table, *columns;
                int count;
            } tables[] = {{"spool", "seq, id, record", 3},
                          {"started", "rowid, id, owner, record", 4},
                          {"set_aside", "seq, id, record, error, at_ms", 5}};
            for (const auto &table : tables) {
                QSqlQuery bounds(db);
                qint64 last = 0;
                if (bounds.exec(QStringLiteral("SELECT max(rowid) FROM %1").arg(QLatin1String(table.table)))
                    && bounds.next())
                    last = bounds.value(0).toLongLong();
                for (qint64 rowid = 1; rowid <= last; ++rowid) {
                    QSqlQuery row(db);
                    if (!row.exec(QStringLiteral("SELECT %1 FROM %2 WHERE rowid = %3")
                                      .arg(QLatin1String(table.columns), QLatin1String(table.table))
                                      .arg(rowid))
                        || !row.next())
                        continue;
                    Row kept{QLatin1String(table.table), {}};
                    for (int i = qstrcmp(table.table, "started") == 0 ? 1 : 0; i < table.count; ++i)
                        kept.values.append(row.value(i));
                    rows.append(kept);
                }
            }
        }
    }

    *keptAs = path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    if (!QFile::rename(path, *keptAs)) {
        *error = QStringLiteral("the damaged spool %1 cannot be moved aside").arg(path);
        return -1;
    }
    // The fresh spool is open to all again.
    lock.lock(FileLock::Mode::Shared);
    Spool fresh;
    int saved = 0;
    if (fresh.open(path, QStringLiteral("spool-salvaged"), error)) {
        for (const Row &row : std::as_const(rows)) {
            QString statement;
            if (row.table == u"spool")
                statement = QStringLiteral("INSERT OR IGNORE INTO spool (seq, id, record) VALUES (?, ?, ?)");
            else if (row.table == u"started")
                statement = QStringLiteral("INSERT OR IGNORE INTO started (id, owner, record) VALUES (?, ?, ?)");
            else
                statement = QStringLiteral("INSERT OR IGNORE INTO set_aside (seq, id, record, error, at_ms)"
                                           " VALUES (?, ?, ?, ?, ?)");
            if (fresh.exec(statement, row.values, error))
                ++saved;
        }
    } else {
        saved = -1;
    }
    fresh.close();
    return saved;
}

// ---- for the day's count (day_count.h) ----

QList<Spool::Entry> Spool::after(qint64 seq, QString *error)
{
    return entries(QStringLiteral("SELECT seq, CAST(record AS BLOB) FROM spool WHERE seq > ? ORDER BY seq"), seq,
                   std::numeric_limits<qsizetype>::max(), error);
}

QList<qint64> Spool::places(QString *error)
{
    QList<qint64> seqs;
    QSqlQuery query(m_connection->database());
    if (!query.exec(QStringLiteral("SELECT seq FROM spool"))) {
        *error = sqlErrorText(query.lastError());
        return seqs;
    }
    while (query.next())
        seqs.append(query.value(0).toLongLong());
    if (query.lastError().isValid())
        *error = sqlErrorText(query.lastError());
    return seqs;
}

// ---- end of the day's count ----

} // namespace morvelt
