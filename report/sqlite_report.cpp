#include "report/sqlite_report.h"

#include "report/journal_reading.h"
#include "report/press_scan.h"
#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <functional>

namespace morvelt {

namespace {

// How long a reading waits for a writer's lock.
constexpr int WaitMs = 5000;

// Above this many presses not «Готово», their error messages are found in
// one pass over all of them rather than one look-up each.
constexpr qsizetype LookUpsAtMost = 2000;

class SqliteFile
{
public:
    ~SqliteFile() { sqlite3_close(m_db); }

    bool open(const QString &path, QString *error)
    {
        // A connection of this thread alone.
        if (openAs(path.toUtf8(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, error)
            && run("SELECT count(*) FROM sqlite_master", {}, {}, error))
            return prepareReading(error);
        // A journal in WAL mode whose -shm file cannot be made (read-only
        // media): where no -wal file holds records, the file alone is read,
        // as it stands.
        if (QFileInfo(path + QStringLiteral("-wal")).size() > 0)
            return false;
        QUrl file = QUrl::fromLocalFile(path);
        file.setQuery(QStringLiteral("immutable=1"));
        return openAs(file.toString(QUrl::FullyEncoded).toUtf8(),
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, error)
            && run("SELECT count(*) FROM sqlite_master", {}, {}, error) && prepareReading(error);
    }

    // Runs the statement with the values bound, and hands `take` each row.
    bool run(const QByteArray &statement, const QVariantList &values, const std::function<void(sqlite3_stmt *)> &take,
             QString *error)
    {
        sqlite3_stmt *prepared = nullptr;
        if (sqlite3_prepare_v2(m_db, statement.constData(), int(statement.size()), &prepared, nullptr) != SQLITE_OK)
            return failed(error);
        int place = 0;
        for (const QVariant &value : values) {
            ++place;
            if (value.typeId() == QMetaType::QString) {
                const QByteArray text = value.toString().toUtf8();
                sqlite3_bind_text(prepared, place, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(prepared, place, value.toLongLong());
            }
        }
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(prepared)) == SQLITE_ROW)
            if (take)
                take(prepared);
        // The last row and an error alike end the steps.
        const bool done = step == SQLITE_DONE || failed(error);
        sqlite3_finalize(prepared);
        return done;
    }

private:
    // Every page read is checked as it is read.
    bool prepareReading(QString *error)
    {
        return run("PRAGMA cell_size_check = ON", {}, {}, error);
    }

    bool openAs(const QByteArray &name, int flags, QString *error)
    {
        sqlite3_close(m_db);
        m_db = nullptr;
        if (sqlite3_open_v2(name.constData(), &m_db, flags, nullptr) != SQLITE_OK)
            return failed(error);
        sqlite3_busy_timeout(m_db, WaitMs);
        return true;
    }

    bool failed(QString *error) const
    {
        // Worded as every other error of the database is.
        const QSqlError sqlError(QString(), QString::fromUtf8(sqlite3_errmsg(m_db)), QSqlError::StatementError,
                                 QString::number(sqlite3_extended_errcode(m_db)));
        *error = damageText(sqlError);
        return false;
    }

    sqlite3 *m_db = nullptr;
};

QString text(sqlite3_stmt *row, int column)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(row, column)),
                             sqlite3_column_bytes(row, column));
}

QByteArrayView bytes(sqlite3_stmt *row, int column)
{
    // The bytes first: a column's size is its size as it was taken.
    const char *data = reinterpret_cast<const char *>(sqlite3_column_blob(row, column));
    return QByteArrayView(data, sqlite3_column_bytes(row, column));
}

// A row whose first five columns are a group's key.
PressRow keyRow(sqlite3_stmt *row)
{
    PressRow press;
    press.folder = bytes(row, 0);
    press.sha256 = bytes(row, 1);
    press.host = bytes(row, 2);
    press.bench = sqlite3_column_int64(row, 3);
    press.user = bytes(row, 4);
    return press;
}

// The presses not «Готово» by id: their group, and whether they were
// refused.
using Unfinished = QHash<QByteArray, std::pair<Group *, bool>>;

// A press not «Готово»: its id, and its launch file's error counted.
void takeUnfinished(sqlite3_stmt *row, int idColumn, Group *group, bool refused, Unfinished *unfinished)
{
    unfinished->insert(QByteArray(reinterpret_cast<const char *>(sqlite3_column_blob(row, idColumn)),
                                  sqlite3_column_bytes(row, idColumn)),
                       {group, refused});
    if (sqlite3_column_bytes(row, idColumn + 1) > 0)
        ++(refused ? group->refusals : group->errors)[text(row, idColumn + 1)];
}

// Per group, the presses, their times and ends, and the runs of their
// boards, in one pass in the order of the report's index. Where the rows
// are read from the table (a report of some days, found by their times),
// the presses not «Готово» are taken on the way into `unfinished`.
bool scanPresses(SqliteFile &file, int version, const Narrowing &narrowed, Unfinished *unfinished, Groups *groups,
                 QString *error)
{
    const QString statement = pressScanStatement(version, narrowed.where, unfinished != nullptr);
    PressScan scan(groups);
    const bool read = file.run(statement.toUtf8(), narrowed.values, [&](sqlite3_stmt *row) {
        PressRow press = keyRow(row);
        press.series = bytes(row, 5);
        if (sqlite3_column_type(row, 6) != SQLITE_NULL)
            press.number = sqlite3_column_int64(row, 6);
        press.label = bytes(row, 7);
        press.startedMs = sqlite3_column_int64(row, 8);
        press.done = sqlite3_column_int(row, 9) != 0;
        press.runEnd = bytes(row, 10);
        Group *group = scan.take(press);
        if (unfinished && !press.done)
            takeUnfinished(row, 11, group, press.runEnd.isEmpty(), unfinished);
    }, error);
    scan.finish();
    return read;
}

// Per group, the error messages and the launch files' errors of its
// presses not «Готово», those that ran apart from those refused.
bool readErrors(SqliteFile &file, int version, const Narrowing &narrowed, Unfinished *unfinished, bool taken,
                Groups *groups, QString *error)
{
    const Version3Columns v3(version, QStringLiteral("p"));
    // The presses not «Готово», from their index, unless taken already.
    GroupFinder finder(groups);
    const QString statement = QStringLiteral("SELECT p.folder, p.firmware_sha256, p.host, %1, p.user_name, p.id,"
                                             " p.launch_file_error, p.run_end = '' FROM presses p"
                                             " WHERE %2 AND p.outcome <> '%3'")
                                  .arg(v3.bench, narrowed.where, doneText());
    if (!taken && !file.run(statement.toUtf8(), narrowed.values, [&](sqlite3_stmt *row) {
            takeUnfinished(row, 5, finder.find(keyRow(row)), sqlite3_column_int(row, 7) != 0, unfinished);
        }, error))
        return false;
    const auto count = [&](const QByteArray &id, const QString &message) {
        const auto found = unfinished->constFind(id);
        if (found != unfinished->cend())
            ++(found->second ? found->first->refusals : found->first->errors)[QString(message).replace(u'\n', u' ')];
    };
    if (unfinished->size() > LookUpsAtMost)
        return file.run("SELECT press_id, text FROM messages WHERE kind = 'error'", {}, [&](sqlite3_stmt *row) {
            count(QByteArray::fromRawData(reinterpret_cast<const char *>(sqlite3_column_blob(row, 0)),
                                          sqlite3_column_bytes(row, 0)),
                  text(row, 1));
        }, error);
    for (auto press = unfinished->cbegin(); press != unfinished->cend(); ++press)
        if (!file.run("SELECT text FROM messages WHERE kind = 'error' AND press_id = ?",
                      {QString::fromUtf8(press.key())}, [&](sqlite3_stmt *row) { count(press.key(), text(row, 0)); },
                      error))
            return false;
    return true;
}

} // namespace

bool readSqliteGroups(const JournalTarget &target, int version, const ReportRequest &request, Groups *groups,
                      QString *error)
{
    SqliteFile file;
    QString why;
    const auto fail = [&] {
        *error = target.display() + QStringLiteral(": ") + why
            + QStringLiteral("; nothing is printed, as it could not be read whole");
        return false;
    };
    if (!file.open(target.path, &why))
        return fail();
    // One reading of the file: the counts and the messages of the same
    // presses, whatever a bench writes meanwhile.
    const Narrowing narrowed = narrowing(request);
    // A report of some days reads their rows from the table, found by their
    // times: the presses not «Готово» are taken from them on the way.
    const bool byTime = request.fromMs || request.untilMs;
    Unfinished unfinished;
    if (!file.run("BEGIN", {}, {}, &why)
        || !scanPresses(file, version, narrowed, byTime ? &unfinished : nullptr, groups, &why)
        || !readErrors(file, version, narrowed, &unfinished, byTime, groups, &why) || !file.run("COMMIT", {}, {}, &why))
        return fail();
    return true;
}

} // namespace morvelt
