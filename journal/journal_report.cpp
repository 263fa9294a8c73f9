#include "journal_report.h"

#include "journal_database.h"
#include "scoped_connection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <functional>
#include <map>

namespace morvelt {

namespace {

// A message for an error of SQLite's that says the file is damaged.
QString damageText(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code != 11 && code != 26) // SQLITE_CORRUPT, SQLITE_NOTADB
        return sqlErrorText(error);
    return QStringLiteral("the journal is damaged (%1)").arg(sqlErrorText(error));
}

// One reading back, on a connection of its own that writes nothing. A
// journal of any version up to this Morvelt's is read: what is read back has
// been there since the first.
class Reading
{
public:
    Reading(const JournalTarget &target, QString *error)
        : m_connection(QStringLiteral("report"))
        , m_target(target)
    {
        m_ok = open(error);
        if (!m_ok)
            *error = target.display() + QStringLiteral(": ") + *error;
    }
    bool ok() const { return m_ok; }

    // Runs a statement and hands `take` each row; false, with why, where
    // the statement or any of its rows cannot be read.
    bool rows(const QString &statement, const QVariantList &values,
              const std::function<void(const QSqlQuery &)> &take, QString *error)
    {
        QSqlQuery query(m_connection.database());
        query.setForwardOnly(true);
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec()) {
            while (query.next())
                take(query);
        }
        // The last row and an error alike end next().
        if (!query.lastError().isValid())
            return true;
        *error = m_target.display() + QStringLiteral(": ") + damageText(query.lastError())
            + QStringLiteral("; nothing is printed, as it could not be read whole");
        return false;
    }

private:
    bool open(QString *error)
    {
        const bool sqlite = m_target.kind == JournalTarget::Kind::SQLite;
        if (sqlite && !QFileInfo::exists(m_target.path)) {
            *error = QStringLiteral("there is no journal here yet");
            return false;
        }
        QSqlDatabase db = openJournalForReading(m_target, m_connection.name(), error);
        if (!db.isOpen())
            return false;
        if (sqlite && !checkWhole(db, error))
            return false;
        int version = 0;
        if (!readJournalVersion(db, &version, error)) {
            return false;
        }
        if (version == 0) {
            *error = QStringLiteral("there is no journal here yet");
            return false;
        }
        return !isNewerJournal(version, error);
    }

    // A damaged page anywhere of an SQLite file fails the reading before
    // anything is printed, as a report of what happened to be readable
    // would be taken for the whole.
    static bool checkWhole(QSqlDatabase &db, QString *error)
    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
            *error = damageText(check.lastError());
            return false;
        }
        QStringList problems;
        while (check.next())
            problems << check.value(0).toString();
        if (check.lastError().isValid()) {
            *error = damageText(check.lastError());
            return false;
        }
        if (problems == QStringList{QStringLiteral("ok")})
            return true;
        *error = QStringLiteral("the journal is damaged (%1); keep a copy of it, and see what "
                                "`sqlite3 FILE .recover` saves")
                     .arg(problems.isEmpty() ? QStringLiteral("no answer to a check") : problems.first().simplified());
        return false;
    }

    ScopedConnection m_connection;
    JournalTarget m_target;
    bool m_ok = false;
};

// A cell that a spreadsheet would run as a formula, or read as one, begins
// with a quote mark instead.
QString spreadsheetText(const QString &value)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!value.isEmpty() && formulaStarts.contains(value.front()))
        return u'\'' + value;
    return value;
}

QString csvField(const QString &value)
{
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

QStringList journalCsvColumns()
{
    return {QStringLiteral("id"),           QStringLiteral("started"),         QStringLiteral("ended"),
            QStringLiteral("duration_ms"),  QStringLiteral("host"),            QStringLiteral("user"),
            QStringLiteral("folder"),       QStringLiteral("title"),           QStringLiteral("command_line"),
            QStringLiteral("firmware_path"), QStringLiteral("firmware_sha256"), QStringLiteral("outcome"),
            QStringLiteral("run_end"),      QStringLiteral("exit_code"),       QStringLiteral("output_bytes")};
}

bool journalReport(const JournalTarget &target, std::optional<QDate> since, bool csv, QByteArray *out,
                   QString *error)
{
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    const qint64 from = since ? QDateTime(*since, QTime(0, 0)).toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();

    if (csv) {
        QString text = journalCsvColumns().join(u',') + QStringLiteral("\r\n");
        const bool read = reading.rows(
            QStringLiteral("SELECT p.id, p.started_ms, p.ended_ms, p.duration_ms, p.host, p.user_name, p.folder,"
                           " p.title, p.command_line, f.path, p.firmware_sha256, p.outcome, p.run_end, p.exit_code,"
                           " p.output_bytes FROM presses p LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0"
                           " WHERE p.started_ms >= ? ORDER BY p.started_ms, p.id"),
            {from},
            [&](const QSqlQuery &row) {
                QStringList fields;
                for (int column = 0; column < 15; ++column) {
                    const QVariant value = row.value(column);
                    const bool time = column == 1 || column == 2;
                    const bool number = column == 3 || column == 13 || column == 14;
                    fields << csvField(time     ? isoTime(value.toLongLong())
                                       : number ? value.toString()
                                                : spreadsheetText(value.toString()));
                }
                text += fields.join(u',') + QStringLiteral("\r\n");
            },
            error);
        if (!read)
            return false;
        *out = text.toUtf8();
        return true;
    }

    struct Group
    {
        qint64 presses = 0;
        qint64 done = 0;
        qint64 aborted = 0;     // ended by the user, by closing or by a signal
        qint64 interrupted = 0; // cut short by Morvelt being killed
        QList<std::pair<QString, qint64>> errors;
    };
    std::map<std::pair<QString, QString>, Group> groups;
    const bool read =
        reading.rows(QStringLiteral("SELECT folder, firmware_sha256, count(*), sum(CASE WHEN outcome = ? THEN 1 ELSE 0 END),"
                                    " sum(CASE WHEN run_end = 'aborted' THEN 1 ELSE 0 END),"
                                    " sum(CASE WHEN run_end = 'interrupted' THEN 1 ELSE 0 END)"
                                    " FROM presses WHERE started_ms >= ? GROUP BY folder, firmware_sha256"),
                     {QStringLiteral("Готово"), from},
                     [&](const QSqlQuery &row) {
                         Group &group = groups[{row.value(0).toString(), row.value(1).toString()}];
                         group.presses = row.value(2).toLongLong();
                         group.done = row.value(3).toLongLong();
                         group.aborted = row.value(4).toLongLong();
                         group.interrupted = row.value(5).toLongLong();
                     },
                     error)
        && reading.rows(
            QStringLiteral("SELECT p.folder, p.firmware_sha256, m.text, count(*) FROM messages m"
                           " JOIN presses p ON p.id = m.press_id WHERE p.started_ms >= ? AND m.kind = ?"
                           " GROUP BY p.folder, p.firmware_sha256, m.text"
                           " UNION ALL SELECT folder, firmware_sha256, launch_file_error, count(*) FROM presses"
                           " WHERE started_ms >= ? AND launch_file_error <> '' GROUP BY folder, firmware_sha256,"
                           " launch_file_error"),
            {from, QStringLiteral("error"), from},
            [&](const QSqlQuery &row) {
                groups[{row.value(0).toString(), row.value(1).toString()}].errors.append(
                    {row.value(2).toString().replace(u'\n', u' '), row.value(3).toLongLong()});
            },
            error);
    if (!read)
        return false;

    QString text;
    for (auto &[key, group] : groups) {
        std::sort(group.errors.begin(), group.errors.end(),
                  [](const auto &a, const auto &b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
        text += key.first + u'\n';
        text += QStringLiteral("  firmware SHA-256 ") + (key.second.isEmpty() ? QStringLiteral("(none)") : key.second)
            + u'\n';
        const auto line = [&](const QString &what, qint64 count) {
            text += QStringLiteral("  %1  %2\n").arg(count, 8).arg(what);
        };
        line(QStringLiteral("presses"), group.presses);
        line(QStringLiteral("Готово"), group.done);
        for (const auto &[message, count] : group.errors)
            line(message, count);
        if (group.aborted > 0)
            line(QStringLiteral("runs aborted"), group.aborted);
        if (group.interrupted > 0)
            line(QStringLiteral("runs interrupted (Morvelt was killed)"), group.interrupted);
        text += u'\n';
    }
    if (groups.empty())
        text = QStringLiteral("No presses on record%1.\n")
                   .arg(since ? QStringLiteral(" since ") + since->toString(Qt::ISODate) : QString());
    *out = text.toUtf8();
    return true;
}

bool journalTranscript(const JournalTarget &target, const QString &id, QByteArray *out, QString *error)
{
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    QList<QByteArray> found;
    if (!reading.rows(QStringLiteral("SELECT transcript_zlib FROM presses WHERE id = ?"), {id},
                      [&](const QSqlQuery &row) { found << row.value(0).toByteArray(); }, error))
        return false;
    if (found.isEmpty()) {
        *error = QStringLiteral("no press %1 in the journal %2").arg(id, target.display());
        return false;
    }
    bool whole = false;
    const QString transcript = uncompressedTranscript(found.first(), &whole);
    if (!whole) {
        *error = QStringLiteral("%1: the transcript of press %2 is damaged").arg(target.display(), id);
        return false;
    }
    *out = transcript.toUtf8();
    return true;
}

} // namespace morvelt
