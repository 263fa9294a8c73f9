#include "report/sqlite_report.h"

#include "report/journal_reading.h"
#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QFileInfo>
#include <QSqlError>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <cstring>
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

// The group of each row of a statement whose first five columns are a
// group's key, looked up only where the key changes: rows come in the
// order of their keys.
class GroupFinder
{
public:
    explicit GroupFinder(Groups *groups)
        : m_groups(groups)
    {
    }

    // Whether the row's group is another than the last row's.
    bool changed(sqlite3_stmt *row)
    {
        bool same = m_group != nullptr;
        const qint64 bench = sqlite3_column_int64(row, 3);
        same = same && bench == m_bench;
        m_bench = bench;
        for (const int column : {0, 1, 2, 4}) {
            const char *bytes = reinterpret_cast<const char *>(sqlite3_column_blob(row, column));
            const int size = sqlite3_column_bytes(row, column);
            QByteArray &last = m_key[column];
            if (same && last.size() == size && std::memcmp(last.constData(), bytes, size_t(size)) == 0)
                continue;
            same = false;
            last = QByteArray(bytes, size);
        }
        if (same)
            return false;
        m_group = &(*m_groups)[GroupKey{QString::fromUtf8(m_key[0]), QString::fromUtf8(m_key[1]),
                                        QString::fromUtf8(m_key[2]), int(m_bench), QString::fromUtf8(m_key[4])}];
        return true;
    }

    Group *group() const { return m_group; }

private:
    Groups *m_groups;
    Group *m_group = nullptr;
    qint64 m_bench = 0;
    QByteArray m_key[5]; // but the bench's
};

// A run of board numbers as the rows in the order of their numbers give it.
class RunFinder
{
public:
    void take(qint64 number, const char *label, int size)
    {
        if (m_open && (number == m_last || number == m_last + 1)) {
            m_last = number;
            m_lastLabel = QByteArray(label, size);
            return;
        }
        flush();
        m_open = true;
        m_first = m_last = number;
        m_firstLabel = m_lastLabel = QByteArray(label, size);
    }

    // Ends the run being found, and finds the next ones into `runs`, of
    // `series`.
    void startIn(QList<BoardRun> *runs, const QString &series)
    {
        flush();
        m_runs = runs;
        m_series = series;
    }

    void finish() { flush(); }

private:
    void flush()
    {
        if (m_open && m_runs)
            m_runs->append({m_series, m_first, m_last, QString::fromUtf8(m_firstLabel), QString::fromUtf8(m_lastLabel)});
        m_open = false;
    }

    QList<BoardRun> *m_runs = nullptr;
    QString m_series;
    bool m_open = false;
    qint64 m_first = 0, m_last = 0;
    QByteArray m_firstLabel, m_lastLabel;
};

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
    const Version3Columns v3(version, QStringLiteral("p"));
    const QString order = version >= 3 ? QStringLiteral("p.folder, p.firmware_sha256, p.host, p.bench, p.user_name,"
                                                        " p.board_series, p.board_number, p.board_label")
                                       : QStringLiteral("p.folder, p.firmware_sha256, p.host, p.user_name");
    const QString statement =
        QStringLiteral("SELECT p.folder, p.firmware_sha256, p.host, %1, p.user_name, %2, %3, %4, p.started_ms,"
                       " p.outcome = '%5', p.run_end%8 FROM presses p WHERE %6 ORDER BY %7")
            .arg(v3.bench, v3.series, v3.number, v3.label, doneText(), narrowed.where, order,
                 unfinished ? QStringLiteral(", p.id, p.launch_file_error") : QString());
    GroupFinder finder(groups);
    RunFinder all, notDone;
    QByteArray series;
    const bool read = file.run(statement.toUtf8(), narrowed.values, [&](sqlite3_stmt *row) {
        const char *seriesBytes = reinterpret_cast<const char *>(sqlite3_column_blob(row, 5));
        const int seriesSize = sqlite3_column_bytes(row, 5);
        const bool otherSeries =
            series.size() != seriesSize || std::memcmp(series.constData(), seriesBytes, size_t(seriesSize)) != 0;
        if (finder.changed(row) || otherSeries) {
            series = QByteArray(seriesBytes, seriesSize);
            all.startIn(&finder.group()->boards, QString::fromUtf8(series));
            notDone.startIn(&finder.group()->notDone, QString::fromUtf8(series));
        }
        Group &group = *finder.group();
        const qint64 started = sqlite3_column_int64(row, 8);
        group.firstMs = std::min(group.firstMs, started);
        group.lastMs = std::max(group.lastMs, started);
        const char *runEnd = reinterpret_cast<const char *>(sqlite3_column_text(row, 10));
        const bool refused = sqlite3_column_bytes(row, 10) == 0;
        const bool done = sqlite3_column_int(row, 9) != 0;
        if (unfinished && !done)
            takeUnfinished(row, 11, &group, refused, unfinished);
        if (refused) {
            ++group.refused;
            return;
        }
        ++group.presses;
        group.done += done;
        group.aborted += std::strcmp(runEnd, "aborted") == 0;
        group.interrupted += std::strcmp(runEnd, "interrupted") == 0;
        if (sqlite3_column_type(row, 6) == SQLITE_NULL)
            return;
        const qint64 number = sqlite3_column_int64(row, 6);
        const char *label = reinterpret_cast<const char *>(sqlite3_column_blob(row, 7));
        const int labelSize = sqlite3_column_bytes(row, 7);
        all.take(number, label, labelSize);
        if (!done)
            notDone.take(number, label, labelSize);
    }, error);
    all.finish();
    notDone.finish();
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
            finder.changed(row);
            takeUnfinished(row, 5, finder.group(), sqlite3_column_int(row, 7) != 0, unfinished);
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
