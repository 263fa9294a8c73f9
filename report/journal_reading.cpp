/*
 * Opens a journal for reading, runs statements on it, and words an SQLite file's damage apart from
 * other errors. The constructor runs `open` once and keeps its outcome, so a caller asks ok()
 * before it uses rows() or the version. checkJournal goes the same way in, then has checkWhole go
 * over the file before it counts the presses. `open` and checkWhole write bare error texts, and
 * their callers put the journal's name in front; rows() adds the name itself.
 */
#include "report/journal_reading.h"

#include "journal/journal_database.h"
#include "report/libpq_functions.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStringList>
#include <QVariant>

#include <algorithm>

namespace morvelt {

QString damageText(const QSqlError &error)
{
    // SQLite's extended codes keep the primary code in their low byte: 267 is 11 + 256, and the
    // mask brings it back to 11.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code != 11 && code != 26) // SQLITE_CORRUPT, SQLITE_NOTADB
        return sqlErrorText(error);
    return QStringLiteral("the journal is damaged (%1)").arg(sqlErrorText(error));
}

namespace {

// Every page of an SQLite file, checked.
bool checkWhole(QSqlDatabase &db, QString *error)
{
    QSqlQuery check(db);
    // Answers with a single row "ok" for a whole file, or else with a row for each problem found.
    if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = damageText(check.lastError());
        return false;
    }
    QStringList problems;
    while (check.next())
        problems << check.value(0).toString();
    // A failed step ends the loop as the last row does, so the error is looked at before the rows
    // are judged.
    if (check.lastError().isValid()) {
        *error = damageText(check.lastError());
        return false;
    }
    // Only the one row "ok" passes: an empty answer counts as damage too. The message quotes just
    // the first problem, brought onto one line.
    if (problems == QStringList{QStringLiteral("ok")})
        return true;
    *error = QStringLiteral("the journal is damaged (%1); keep a copy of it, and see what "
                            "`sqlite3 FILE .recover` saves")
                 .arg(problems.isEmpty() ? QStringLiteral("no answer to a check") : problems.first().simplified());
    return false;
}

// The journal's version on a server, in one round trip: its table read
// as the role's search_path finds it; none there, no journal (0).
bool readServerVersion(QSqlDatabase &db, int *version, QString *error)
{
    *version = 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT value FROM morvelt_journal WHERE name = 'schema_version'"))) {
        // Told by its SQLSTATE, as the wording of a server's message depends on its language
        // setting.
        if (query.lastError().nativeErrorCode() == u"42P01") // undefined_table
            return true;
        *error = sqlErrorText(query.lastError());
        return false;
    }
    // No such row, or a value that is not a number, leaves 0, which `open` takes for no journal.
    if (query.next())
        *version = query.value(0).toString().toInt();
    if (!query.lastError().isValid())
        return true;
    *error = sqlErrorText(query.lastError());
    return false;
}

} // namespace

Reading::Reading(const JournalTarget &target, QString *error)
    : m_connection(QStringLiteral("report"))
    , m_target(target)
{
    m_ok = open(error);
    if (!m_ok)
        *error = target.display() + QStringLiteral(": ") + *error;
}

// Rows are handed on as they arrive, so `take` may have had some of them when this returns false:
// the caller must then drop what it gathered.
bool Reading::rows(const QString &statement, const QVariantList &values,
                   const std::function<void(const QSqlQuery &)> &take, QString *error)
{
    QSqlQuery query(m_connection.database());
    // Set before the statement runs: the rows are read once, in order, so the driver need not keep
    // them for going back.
    query.setForwardOnly(true);
    // On a server, a statement run once goes in one round trip with its
    // values written in, where they are texts and numbers, rather than in
    // three prepared (PREPARE, EXECUTE, DEALLOCATE).
    const Libpq *pq = sqlite() ? nullptr : loadedLibpq();
    // Null on SQLite, or where libpq's functions or the connection's handle cannot be had; the
    // values are then bound instead.
    void *connection = pq ? libpqConnection(m_connection.database()) : nullptr;
    // One value of another type, a double for example, sends the whole statement down the binding
    // path. An empty list passes, as there is nothing to write in.
    const bool plain = std::all_of(values.cbegin(), values.cend(), [](const QVariant &value) {
        return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Int
            || value.typeId() == QMetaType::LongLong;
    });
    QByteArray written;
    QString why;
    if (connection && plain) {
        // Returns at once, since no statement has run and the query has no error to report.
        if (!pq->writeIn(connection, statement, values, &written, &why)) {
            *error = m_target.display() + QStringLiteral(": ") + why
                + QStringLiteral("; nothing is printed, as it could not be read whole");
            return false;
        }
        if (query.exec(QString::fromUtf8(written))) {
            while (query.next())
                take(query);
        }
    } else if (query.prepare(statement)) {
        // A statement the server refuses to prepare has its own error,
        // which running it anyway would hide.
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec()) {
            while (query.next())
                take(query);
        }
    }
    // The last row and an error alike end next().
    if (!query.lastError().isValid())
        return true;
    *error = m_target.display() + QStringLiteral(": ") + damageText(query.lastError())
        + QStringLiteral("; nothing is printed, as it could not be read whole");
    return false;
}

bool Reading::open(QString *error)
{
    const bool isSqlite = sqlite();
    // Tested before the file is opened, so that a missing journal gets this plain message rather
    // than the driver's error.
    if (isSqlite && !QFileInfo::exists(m_target.path)) {
        *error = QStringLiteral("there is no journal here yet");
        return false;
    }
    QSqlDatabase db = openJournalForReading(m_target, m_connection.name(), error);
    if (!db.isOpen())
        return false;
    if (isSqlite) {
        // SQLite leaves this check off by default and keeps it per connection, so it is turned on
        // here, ahead of the version and of the rows read later.
        QSqlQuery pragma(db);
        if (!pragma.exec(QStringLiteral("PRAGMA cell_size_check = ON"))) {
            *error = damageText(pragma.lastError());
            return false;
        }
    }
    if (!(isSqlite ? readJournalVersion(db, &m_version, error) : readServerVersion(db, &m_version, error)))
        return false;
    if (m_version == 0) {
        *error = QStringLiteral("there is no journal here yet");
        return false;
    }
    // A journal newer than this Morvelt is refused here, after the version is known and before any
    // rows() call.
    return !isNewerJournal(m_version, error);
}

bool checkJournal(const JournalTarget &target, QString *summary, QString *error)
{
    if (target.kind != JournalTarget::Kind::SQLite) {
        *error = QStringLiteral("%1: --check checks an SQLite journal's file; a PostgreSQL server checks its own "
                                "pages (its data_checksums, the amcheck extension)")
                     .arg(target.display());
        return false;
    }
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    QSqlDatabase db = reading.database();
    // Only checkWhole's text needs the name put in front: those of the constructor and of rows()
    // carry it already.
    if (!checkWhole(db, error)) {
        *error = target.display() + QStringLiteral(": ") + *error;
        return false;
    }
    qint64 presses = 0;
    if (!reading.rows(QStringLiteral("SELECT count(*) FROM presses"), {},
                      [&](const QSqlQuery &row) { presses = row.value(0).toLongLong(); }, error))
        return false;
    *summary = QStringLiteral("The journal %1 is whole: every page of it reads as it should; %2 presses.\n")
                   .arg(target.display())
                   .arg(presses);
    return true;
}

} // namespace morvelt
