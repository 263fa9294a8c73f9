#include "journal_database.h"

#include "journal_fault.h"
#include "json_rows.h"
#include "postgres_connection.h"
#include "private_paths.h"
#include "server_deadline.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>
#include <QtEndian>

namespace morvelt {

namespace {

// The presses that did not end in «Готово», in the order of the report's
// groups and of their boards' numbers, with what the report reads of them.
QString unfinishedIndex()
{
    return QStringLiteral("CREATE INDEX presses_unfinished ON presses (folder, firmware_sha256, host, bench, user_name,"
                          " board_series, board_number, board_label, started_ms, outcome, run_end, launch_file_error,"
                          " id) WHERE outcome <> 'Готово'");
}

// Each step brings the tables from the version before it to its own; a
// step may differ between SQLite and PostgreSQL.
QList<QStringList> migrationSteps(bool postgres)
{
    return {
        // 1
        {
            QStringLiteral("CREATE TABLE presses ("
                           " id TEXT PRIMARY KEY,"
                           " started_ms BIGINT NOT NULL, ended_ms BIGINT NOT NULL, duration_ms BIGINT NOT NULL,"
                           " host TEXT NOT NULL, user_name TEXT NOT NULL,"
                           " folder TEXT NOT NULL, title TEXT NOT NULL, command_line TEXT NOT NULL,"
                           " firmware_sha256 TEXT NOT NULL, outcome TEXT NOT NULL, launch_file_error TEXT NOT NULL,"
                           " run_end TEXT NOT NULL, exit_code INTEGER NOT NULL, start_error TEXT NOT NULL,"
                           " output_bytes BIGINT NOT NULL, transcript_zlib BYTEA NOT NULL)"),
            QStringLiteral("CREATE INDEX presses_started ON presses (started_ms)"),
            QStringLiteral("CREATE TABLE messages ("
                           " press_id TEXT NOT NULL REFERENCES presses (id), position INTEGER NOT NULL,"
                           " kind TEXT NOT NULL, text TEXT NOT NULL, PRIMARY KEY (press_id, position))"),
            QStringLiteral("CREATE TABLE firmware ("
                           " press_id TEXT NOT NULL REFERENCES presses (id), position INTEGER NOT NULL,"
                           " memory TEXT NOT NULL, operation TEXT NOT NULL, path TEXT NOT NULL,"
                           " size BIGINT NOT NULL, sha256 TEXT NOT NULL, error TEXT NOT NULL,"
                           " PRIMARY KEY (press_id, position))"),
        },
        // 2: the programmer's own lines that led to each message; the
        // launch file's lines byte for byte
        {
            QStringLiteral("ALTER TABLE messages ADD COLUMN detail TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN title_bytes BYTEA NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN command_line_bytes BYTEA NOT NULL DEFAULT ''"),
        },
        // 3: board numbers, their series and the blocks the benches hold;
        // which bench of its host pressed; what the look-ups of a line's
        // journal need
        {
            QStringLiteral("CREATE TABLE board_series ("
                           " name TEXT PRIMARY KEY,"
                           " first_number BIGINT NOT NULL, last_number BIGINT NOT NULL,"
                           " next_number BIGINT NOT NULL, block_size INTEGER NOT NULL, created_ms BIGINT NOT NULL,"
                           " CHECK (first_number >= 0 AND first_number <= last_number"
                           " AND next_number >= first_number AND next_number <= last_number + 1"
                           " AND block_size > 0))"),
            QStringLiteral("CREATE TABLE board_blocks ("
                           " series TEXT NOT NULL REFERENCES board_series (name),"
                           " first_number BIGINT NOT NULL, last_number BIGINT NOT NULL,"
                           " host TEXT NOT NULL, user_name TEXT NOT NULL, reserved_ms BIGINT NOT NULL,"
                           " PRIMARY KEY (series, first_number))"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN board_series TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN board_number BIGINT"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN board_label TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN bench INTEGER NOT NULL DEFAULT -1"),
            QStringLiteral("CREATE INDEX presses_board ON presses (board_number, board_series)"),
            QStringLiteral("CREATE INDEX presses_day ON presses (host, bench, firmware_sha256, started_ms)"),
            // All that the text report reads of the presses, in the order of
            // its groups and of their boards' numbers: it is read in place
            // of the presses, without a sort
            QStringLiteral("CREATE INDEX presses_report ON presses (folder, firmware_sha256, host, bench, user_name,"
                           " board_series, board_number, board_label, started_ms, outcome, run_end,"
                           " launch_file_error)"),
            // The error messages, without the rest
            QStringLiteral("CREATE INDEX messages_kind ON messages (kind, press_id, text)"),
        },
        // 4: the order in which the presses were recorded, whatever their
        // clocks said (SQLite's rowid is that order already); what the
        // report reads of the presses not «Готово», without the rest
        postgres ? QStringList{QStringLiteral("ALTER TABLE presses ADD COLUMN recorded BIGINT GENERATED BY DEFAULT AS"
                                              " IDENTITY"),
                               unfinishedIndex()}
                 : QStringList{unfinishedIndex()},
        // 5: what a series does with the number of a press that did not
        // end in «Готово» (spends it, or gives it again to the next press
        // of the same bench); released firmware, its files, and the release
        // each press ran
        {
            QStringLiteral("ALTER TABLE board_series ADD COLUMN failed TEXT NOT NULL DEFAULT 'spend'"
                           " CHECK (failed IN ('spend', 'retry'))"),
            postgres ? QStringLiteral("CREATE TABLE releases (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
                                      " folder TEXT NOT NULL, fingerprint TEXT NOT NULL,"
                                      " command_line_bytes BYTEA NOT NULL, command_line TEXT NOT NULL,"
                                      " released_by TEXT NOT NULL, released_ms BIGINT NOT NULL,"
                                      " closed_ms BIGINT, closed_by TEXT NOT NULL DEFAULT '',"
                                      " order_name TEXT NOT NULL DEFAULT '', quantity BIGINT NOT NULL DEFAULT 0,"
                                      " next_slot BIGINT NOT NULL DEFAULT 1, returned_slots BIGINT NOT NULL DEFAULT 0)")
                     : QStringLiteral("CREATE TABLE releases (id INTEGER PRIMARY KEY,"
                                      " folder TEXT NOT NULL, fingerprint TEXT NOT NULL,"
                                      " command_line_bytes BYTEA NOT NULL, command_line TEXT NOT NULL,"
                                      " released_by TEXT NOT NULL, released_ms BIGINT NOT NULL,"
                                      " closed_ms BIGINT, closed_by TEXT NOT NULL DEFAULT '',"
                                      " order_name TEXT NOT NULL DEFAULT '', quantity BIGINT NOT NULL DEFAULT 0,"
                                      " next_slot BIGINT NOT NULL DEFAULT 1, returned_slots BIGINT NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE INDEX releases_folder ON releases (folder, id)"),
            QStringLiteral("CREATE TABLE release_files ("
                           " release_id BIGINT NOT NULL REFERENCES releases (id), position INTEGER NOT NULL,"
                           " kind TEXT NOT NULL, path TEXT NOT NULL, size BIGINT NOT NULL, sha256 TEXT NOT NULL,"
                           " PRIMARY KEY (release_id, position))"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN release_id BIGINT"),
            QStringLiteral("ALTER TABLE presses ADD COLUMN release_fingerprint TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("CREATE INDEX presses_release ON presses (release_id, outcome)"),
            // An order's slots that each PC took, or gave back (less than 0)
            QStringLiteral("CREATE TABLE order_blocks ("
                           " release_id BIGINT NOT NULL REFERENCES releases (id), host TEXT NOT NULL,"
                           " user_name TEXT NOT NULL, slots BIGINT NOT NULL, at_ms BIGINT NOT NULL)"),
        },
    };
}

const QList<QStringList> &migrations(bool postgres)
{
    static const QList<QStringList> sqlite = migrationSteps(false), postgresql = migrationSteps(true);
    return postgres ? postgresql : sqlite;
}

// Prepares a statement, or says why not: a statement that could not be
// prepared (its table locked past the time-out) must not run as an empty
// one, whose error ("syntax error") would hide the cause.
bool prepare(QSqlQuery &query, const QString &statement, QString *error)
{
    if (query.prepare(statement))
        return true;
    *error = sqlErrorText(query.lastError());
    return false;
}

bool run(QSqlQuery &query, QString *error)
{
    if (query.exec())
        return true;
    *error = sqlErrorText(query.lastError());
    return false;
}

// A statement without values, run as it stands: PostgreSQL prepares no
// CREATE.
bool run(QSqlDatabase &db, const QString &statement, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    *error = sqlErrorText(query.lastError());
    return false;
}

// Texts go in as they are, but for a NUL, which no PostgreSQL text holds:
// it stands as the symbol ␀ (the bytes go in columns of their own). A null
// text goes in as an empty one, never as NULL.
QVariant text(const QString &value)
{
    if (value.isNull())
        return QVariant(QStringLiteral(""));
    if (value.contains(QChar(0)))
        return QVariant(QString(value).replace(QChar(0), QChar(0x2400)));
    return QVariant(value);
}

// Bytes go in as they are; none as an empty value, never as NULL.
QVariant bytes(const QByteArray &value)
{
    return value.isNull() ? QVariant(QByteArray("")) : QVariant(value);
}

// The lock that one bench at a time holds while it brings the tables of a
// PostgreSQL database up to its version, for that transaction alone.
constexpr qint64 MigrationLock = 0x6d6f7276656c74; // "morvelt"

// How long reading back waits for a writer's lock or a statement.
constexpr int ReadingWaitMs = 5000;

// How long writing records may go unanswered: NoAnswerMs, and a second
// more for each 128 KiB of their transcripts, so that a backlog's large
// statements pass over a slow link.
int writeAnswerMs(const QList<PressRecord> &records)
{
    qsizetype bytes = 0;
    for (const PressRecord &record : records)
        bytes += record.transcript.size();
    return NoAnswerMs + int(qMin<qsizetype>(bytes / (128 << 10), 600)) * 1000;
}

// Begins or ends a transaction on a server within its bound; says why not.
bool transact(QSqlDatabase &db, bool begin, QString *error)
{
    const ServerDeadline deadline(db, NoAnswerMs);
    if (begin ? db.transaction() : db.commit())
        return true;
    *error = deadline.errorText(sqlErrorText(db.lastError()));
    return false;
}

} // namespace

QByteArray compressedTranscript(const QString &transcript)
{
    return qCompress(transcript.toUtf8(), 6);
}

QString uncompressedTranscript(const QByteArray &stored, bool *whole)
{
    const QByteArray text = qUncompress(stored);
    // qUncompress gives nothing for a damaged one; its first four bytes say
    // how long it is.
    if (whole)
        *whole = stored.size() >= 4 && text.size() == qFromBigEndian<quint32>(stored.constData());
    return QString::fromUtf8(text);
}

int journalSchemaVersion()
{
    return int(migrations(false).size());
}

bool execBound(QSqlQuery &query, const QString &statement, const QVariantList &values, QString *error)
{
    bool ok = query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    ok = ok && query.exec();
    if (!ok)
        *error = sqlErrorText(query.lastError());
    return ok;
}

QString sqlErrorText(const QSqlError &error)
{
    // Qt gives the same words twice where the driver alone failed ("Driver
    // not loaded Driver not loaded").
    QString text = (error.databaseText() == error.driverText() ? error.driverText() : error.text()).simplified();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    // A server's SQLSTATE says what went wrong better than its words.
    if (const QString state = error.nativeErrorCode(); state.size() == 5)
        text += QStringLiteral(" (SQLSTATE %1)").arg(state);
    return text;
}
QSqlDatabase openJournalDatabase(const JournalTarget &target, const QString &connectionName, int waitMs,
                                 QString *error)
{
    QSqlDatabase db;
    if (target.kind == JournalTarget::Kind::SQLite) {
        if (!makePrivateFile(target.path, error))
            return db;
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(target.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(waitMs));
    } else {
        // Added without its driver, the connection would only say "Driver
        // not loaded", and Qt would write its own lines to stderr.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
            *error = QStringLiteral("Qt's PostgreSQL driver is not installed (the package libqt6sql6-psql)");
            return db;
        }
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        const PostgresConnection connection = postgresConnection(target, waitMs);
        db.setHostName(connection.host);
        db.setPort(connection.port);
        db.setUserName(connection.user);
        db.setPassword(connection.password);
        db.setDatabaseName(connection.database);
        db.setConnectOptions(connection.options);
    }
    if (!db.open()) {
        *error = sqlErrorText(db.lastError());
        return db;
    }
    if (target.kind == JournalTarget::Kind::SQLite) {
        // Two benches on one PC write the same file: readers never wait for
        // a writer, and a commit is on the disk before it returns, as the
        // spool lets go of a record once the journal has it.
        QString ignored;
        run(db, QStringLiteral("PRAGMA journal_mode=WAL"), &ignored);
        run(db, QStringLiteral("PRAGMA synchronous=FULL"), &ignored);
    }
    return db;
}

QSqlDatabase openJournalForReading(const JournalTarget &target, const QString &connectionName, QString *error)
{
    if (target.kind == JournalTarget::Kind::PostgreSQL)
        return openJournalDatabase(target, connectionName, ReadingWaitMs, error);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(target.path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(ReadingWaitMs));
    if (db.open() && QSqlQuery(db).exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return db;
    // A journal in WAL mode is read with the help of its -shm file, which
    // cannot be made where the folder cannot be written to (read-only
    // media). Where no -wal file holds records, the file alone is the
    // journal, and it is read as it stands.
    db.close();
    const QFileInfo wal(target.path + QStringLiteral("-wal"));
    if (wal.size() > 0) {
        *error = QStringLiteral("its newest records are in %1, which can be read only where its folder can be "
                                "written to")
                     .arg(wal.filePath());
        return db;
    }
    QUrl file = QUrl::fromLocalFile(target.path);
    file.setQuery(QStringLiteral("immutable=1"));
    db.setDatabaseName(file.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (!db.open())
        *error = sqlErrorText(db.lastError());
    return db;
}

namespace {

// Whether the journal's own table is there, in the schemas of the role's
// search_path on PostgreSQL. Read from the catalogue within the statement's
// own snapshot, so that a table that another bench has just made is seen
// once its lock is taken. Run as it stands, unprepared: one round trip to a
// server, where a look-up of a board makes few more.
bool hasJournalTable(QSqlDatabase &db, bool *found, QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(db.driverName() == u"QSQLITE"
                        ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'"
                                         " AND name = 'morvelt_journal'")
                        : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
                                         " ON n.oid = c.relnamespace WHERE c.relname = 'morvelt_journal'"
                                         " AND n.nspname = ANY (current_schemas(false))"))) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    if (!query.next()) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    *found = query.value(0).toInt() > 0;
    return true;
}

} // namespace

bool isNewerJournal(int version, QString *error)
{
    if (version <= journalSchemaVersion())
        return false;
    *error = QStringLiteral("the journal is of a newer Morvelt (its tables are of version %1; this Morvelt "
                            "knows version %2 at most): update Morvelt")
                 .arg(version)
                 .arg(journalSchemaVersion());
    return true;
}

bool readJournalVersion(QSqlDatabase &db, int *version, QString *error)
{
    *version = 0;
    bool found = false;
    if (!hasJournalTable(db, &found, error))
        return false;
    if (!found)
        return true;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT value FROM morvelt_journal WHERE name = 'schema_version'"))) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    if (query.next()) {
        *version = query.value(0).toString().toInt();
    } else if (query.lastError().isValid()) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    return true;
}

namespace {

// How long one statement of bringing the tables up may go unanswered: the
// server's own bound on it, and NoAnswerMs more; none where the server has
// none.
int migrationAnswerMs(QSqlDatabase &db)
{
    if (db.driverName() != u"QPSQL")
        return 0;
    const ServerDeadline deadline(db, NoAnswerMs);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT extract(epoch FROM current_setting('statement_timeout')::interval)"))
        || !query.next())
        return NoAnswerMs;
    const qint64 ms = qint64(query.value(0).toDouble() * 1000);
    return ms <= 0 ? 0 : int(qMin<qint64>(ms + NoAnswerMs, 24LL * 3600 * 1000));
}

// Where a role may not bring the tables up, or make them: what to do, for
// the owner alone can. Any other error stands.
QString ownerMustError(QSqlDatabase &db, int version, const QString &error)
{
    if (db.driverName() != u"QPSQL" || faultCause(error) != JournalFault::Cause::MissingGrant)
        return error;
    if (version == 0)
        return QStringLiteral("the journal has no tables, and this role may not make them: start Morvelt once with "
                              "this journal as the owner of the database (%1)")
            .arg(error);
    const ServerDeadline deadline(db, NoAnswerMs);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT pg_catalog.pg_get_userbyid(c.relowner), current_user"
                                   " FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n"
                                   " ON n.oid = c.relnamespace WHERE c.relname = 'morvelt_journal'"
                                   " AND n.nspname = ANY (current_schemas(false))"))
        || !query.next())
        return error;
    return olderJournalError(version, query.value(0).toString(), query.value(1).toString(), error);
}

} // namespace

bool prepareJournal(QSqlDatabase &db, QString *error)
{
    int version = 0;
    {
        const ServerDeadline deadline(db, NoAnswerMs);
        if (!readJournalVersion(db, &version, error)) {
            *error = deadline.errorText(*error);
            return false;
        }
    }
    if (isNewerJournal(version, error))
        return false;
    if (version == journalSchemaVersion())
        return true;
    const int answerMs = migrationAnswerMs(db);

    // One bench at a time brings the tables up; the others then find
    // them done. SQLite's write lock, or on PostgreSQL a lock of the
    // transaction's own, taken before anything is read.
    const bool sqlite = db.driverName() == u"QSQLITE";
    if (!(sqlite ? run(db, QStringLiteral("BEGIN IMMEDIATE"), error) : transact(db, true, error)))
        return false;
    // Each statement within its bound; the one cut short says so.
    const auto bounded = [&](const auto &step) {
        const ServerDeadline deadline(db, answerMs);
        if (step())
            return true;
        *error = deadline.errorText(*error);
        return false;
    };
    bool ok = sqlite || bounded([&] {
        return run(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(MigrationLock), error);
    });
    ok = ok && bounded([&] { return readJournalVersion(db, &version, error); }) && !isNewerJournal(version, error);
    const int from = version;
    if (ok && version == 0)
        ok = bounded([&] {
            return run(db, QStringLiteral("CREATE TABLE IF NOT EXISTS morvelt_journal (name TEXT PRIMARY KEY, value TEXT NOT NULL)"), error);
        });
    for (int step = version; ok && step < journalSchemaVersion(); ++step)
        for (const QString &statement : migrations(!sqlite).at(step))
            ok = ok && bounded([&] { return run(db, statement, error); });
    if (ok && version < journalSchemaVersion())
        ok = bounded([&] {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("DELETE FROM morvelt_journal WHERE name = ?"));
            query.addBindValue(QStringLiteral("schema_version"));
            if (!run(query, error))
                return false;
            query.prepare(QStringLiteral("INSERT INTO morvelt_journal (name, value) VALUES (?, ?)"));
            query.addBindValue(QStringLiteral("schema_version"));
            query.addBindValue(QString::number(journalSchemaVersion()));
            return run(query, error);
        });
    if (ok && (sqlite ? db.commit() : transact(db, false, error)))
        return true;
    if (ok && sqlite)
        *error = sqlErrorText(db.lastError());
    db.rollback();
    *error = ownerMustError(db, from, *error);
    return false;
}

namespace {

// The columns of a press's row and their values, in one table.
struct PressColumn
{
    QString name;
    QVariant (*value)(const PressRecord &record);
};

const QList<PressColumn> &pressColumns()
{
    static const QList<PressColumn> columns = {
        {QStringLiteral("id"), [](const PressRecord &r) { return text(r.id); }},
        {QStringLiteral("started_ms"), [](const PressRecord &r) { return QVariant(r.startedMs); }},
        {QStringLiteral("ended_ms"), [](const PressRecord &r) { return QVariant(r.endedMs); }},
        {QStringLiteral("duration_ms"), [](const PressRecord &r) { return QVariant(r.durationMs()); }},
        {QStringLiteral("host"), [](const PressRecord &r) { return text(r.host); }},
        {QStringLiteral("user_name"), [](const PressRecord &r) { return text(r.user); }},
        {QStringLiteral("folder"), [](const PressRecord &r) { return text(r.folder); }},
        {QStringLiteral("title"), [](const PressRecord &r) { return text(r.title); }},
        {QStringLiteral("command_line"), [](const PressRecord &r) { return text(r.commandLine); }},
        {QStringLiteral("firmware_sha256"), [](const PressRecord &r) { return text(r.firmwareSha256()); }},
        {QStringLiteral("outcome"), [](const PressRecord &r) { return text(r.outcome()); }},
        {QStringLiteral("launch_file_error"), [](const PressRecord &r) { return text(r.launchFileError); }},
        {QStringLiteral("run_end"), [](const PressRecord &r) { return text(r.runEnd); }},
        {QStringLiteral("exit_code"), [](const PressRecord &r) { return QVariant(r.exitCode); }},
        {QStringLiteral("start_error"), [](const PressRecord &r) { return text(r.startError); }},
        {QStringLiteral("output_bytes"), [](const PressRecord &r) { return QVariant(r.outputBytes); }},
        {QStringLiteral("transcript_zlib"), [](const PressRecord &r) { return QVariant(compressedTranscript(r.transcript)); }},
        {QStringLiteral("title_bytes"), [](const PressRecord &r) { return bytes(r.titleBytes); }},
        {QStringLiteral("command_line_bytes"), [](const PressRecord &r) { return bytes(r.commandLineBytes); }},
        {QStringLiteral("board_series"), [](const PressRecord &r) { return text(r.board.series); }},
        {QStringLiteral("board_number"),
         [](const PressRecord &r) {
             return r.board.given() ? QVariant(r.board.number) : QVariant(QMetaType::fromType<qint64>());
         }},
        {QStringLiteral("board_label"), [](const PressRecord &r) { return text(r.board.label); }},
        {QStringLiteral("bench"), [](const PressRecord &r) { return QVariant(r.bench); }},
        {QStringLiteral("release_id"),
         [](const PressRecord &r) {
             return r.releaseId >= 0 ? QVariant(r.releaseId) : QVariant(QMetaType::fromType<qint64>());
         }},
        {QStringLiteral("release_fingerprint"), [](const PressRecord &r) { return text(r.releaseFingerprint); }},
    };
    return columns;
}

QString pressColumnNames()
{
    QStringList names;
    for (const PressColumn &column : pressColumns())
        names << column.name;
    return names.join(QStringLiteral(", "));
}

QVariantList pressValues(const PressRecord &record)
{
    QVariantList values;
    values.reserve(pressColumns().size());
    for (const PressColumn &column : pressColumns())
        values << column.value(record);
    return values;
}

QVariantList messageValues(const PressRecord &record, qsizetype i)
{
    const ShownMessage &message = record.messages.at(i);
    return {text(record.id), int(i), text(message.kind), text(message.text), text(message.detail)};
}

QVariantList firmwareValues(const PressRecord &record, qsizetype i)
{
    const FirmwareFile &file = record.firmware.at(i);
    return {text(record.id), int(i), text(file.memory), text(file.operation), text(file.path), file.size,
            text(file.sha256), text(file.error)};
}

// "(?, ?, ?), (?, ?, ?)": `rows` rows of `columns` places.
QString placesFor(int rows, int columns)
{
    QStringList row(columns, QStringLiteral("?"));
    const QString one = u'(' + row.join(QStringLiteral(", ")) + u')';
    return QStringList(rows, one).join(QStringLiteral(", "));
}

// Runs an insert and adds the ids it returns, where it returns them.
bool runReturning(QSqlQuery &query, QStringList *returned, QString *error)
{
    if (!run(query, error))
        return false;
    while (returned && query.next())
        *returned << query.value(0).toString();
    if (!query.lastError().isValid())
        return true;
    *error = sqlErrorText(query.lastError());
    return false;
}

// Inserts the rows in one statement of one value on PostgreSQL, which a
// server reads far faster than as many values as the rows have.
bool insertJsonRows(QSqlDatabase &db, const QString &table, const QString &columns, const QList<QVariantList> &rows,
                    const QString &tail, QStringList *returned, QString *error)
{
    // A statement holds a few MiB at most: records of long transcripts go
    // in several.
    constexpr qsizetype StatementBytes = 4 << 20;
    QSqlQuery query(db);
    if (!prepare(query,
                 QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM json_populate_recordset(NULL::%1, ?::json)%3")
                     .arg(table, columns, tail),
                 error))
        return false;
    JsonRows json(columns.split(QStringLiteral(", ")));
    for (qsizetype r = 0; r < rows.size(); ++r) {
        json.append(rows.at(r));
        if (json.bytes() < StatementBytes && r + 1 < rows.size())
            continue;
        query.bindValue(0, QString::fromUtf8(json.take()));
        if (!runReturning(query, returned, error))
            return false;
    }
    return true;
}

// Inserts the rows, a few to a statement.
bool insertRows(QSqlDatabase &db, const QString &table, const QString &columns, const QList<QVariantList> &rows,
                const QString &tail, QStringList *returned, QString *error)
{
    if (rows.isEmpty())
        return true;
    if (db.driverName() == u"QPSQL")
        return insertJsonRows(db, table, columns, rows, tail, returned, error);
    constexpr qsizetype RowsAStatement = 32;
    QSqlQuery query(db);
    for (qsizetype first = 0; first < rows.size(); first += RowsAStatement) {
        const qsizetype count = qMin(RowsAStatement, rows.size() - first);
        if (!prepare(query,
                     QStringLiteral("INSERT INTO %1 (%2) VALUES %3%4")
                         .arg(table, columns, placesFor(int(count), int(rows.at(first).size())), tail),
                     error))
            return false;
        for (qsizetype i = first; i < first + count; ++i)
            for (const QVariant &value : rows.at(i))
                query.addBindValue(value);
        if (!runReturning(query, returned, error))
            return false;
    }
    return true;
}

} // namespace

bool writePresses(QSqlDatabase &db, const QList<PressRecord> &records, QString *error)
{
    if (records.isEmpty())
        return true;
    const ServerDeadline deadline(db, writeAnswerMs(records));
    const auto failed = [&] {
        db.rollback();
        *error = deadline.errorText(*error);
        return false;
    };
    if (!transact(db, true, error)) {
        *error = deadline.errorText(*error);
        return false;
    }
    QList<QVariantList> presses;
    for (const PressRecord &record : records)
        presses << pressValues(record);
    // Written before (by another bench's copy of a spool, or before a
    // crash): once is enough, and its messages and files are there too.
    QStringList returned;
    bool ok = insertRows(db, QStringLiteral("presses"), pressColumnNames(), presses,
                         QStringLiteral(" ON CONFLICT (id) DO NOTHING RETURNING id"), &returned, error);
    const QSet<QString> fresh(returned.cbegin(), returned.cend());
    QList<QVariantList> messages, firmware;
    for (const PressRecord &record : records) {
        if (!fresh.contains(text(record.id).toString()))
            continue;
        for (qsizetype i = 0; i < record.messages.size(); ++i)
            messages << messageValues(record, i);
        for (qsizetype i = 0; i < record.firmware.size(); ++i)
            firmware << firmwareValues(record, i);
    }
    ok = ok
        && insertRows(db, QStringLiteral("messages"), QStringLiteral("press_id, position, kind, text, detail"), messages,
                      {}, nullptr, error)
        && insertRows(db, QStringLiteral("firmware"),
                      QStringLiteral("press_id, position, memory, operation, path, size, sha256, error"), firmware, {},
                      nullptr, error);
    if (ok && transact(db, false, error))
        return true;
    return failed();
}

bool writePress(QSqlDatabase &db, const PressRecord &record, QString *error)
{
    const ServerDeadline deadline(db, writeAnswerMs({record}));
    const auto failed = [&] {
        db.rollback();
        *error = deadline.errorText(*error);
        return false;
    };
    if (!transact(db, true, error)) {
        *error = deadline.errorText(*error);
        return false;
    }
    QSqlQuery query(db);
    bool ok = prepare(query,
                      QStringLiteral("INSERT INTO presses (%1) VALUES %2 ON CONFLICT (id) DO NOTHING")
                          .arg(pressColumnNames(), placesFor(1, int(pressColumns().size()))),
                      error);
    for (const QVariant &value : pressValues(record))
        query.addBindValue(value);
    ok = ok && run(query, error);
    // Written before (by another bench's copy of a spool, or before a
    // crash): once is enough.
    const bool fresh = ok && query.numRowsAffected() > 0;
    for (qsizetype i = 0; fresh && ok && i < record.messages.size(); ++i) {
        ok = prepare(query,
                     QStringLiteral("INSERT INTO messages (press_id, position, kind, text, detail) VALUES %1")
                         .arg(placesFor(1, 5)),
                     error);
        for (const QVariant &value : messageValues(record, i))
            query.addBindValue(value);
        ok = ok && run(query, error);
    }
    for (qsizetype i = 0; fresh && ok && i < record.firmware.size(); ++i) {
        ok = prepare(query,
                     QStringLiteral("INSERT INTO firmware (press_id, position, memory, operation, path, size,"
                                    " sha256, error) VALUES %1")
                         .arg(placesFor(1, 8)),
                     error);
        for (const QVariant &value : firmwareValues(record, i))
            query.addBindValue(value);
        ok = ok && run(query, error);
    }
    if (ok && transact(db, false, error))
        return true;
    return failed();
}

} // namespace morvelt
