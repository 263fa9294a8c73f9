#include "journal_report.h"

#include "journal_database.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <map>

namespace morvelt {

namespace {

// A connection for one reading, closed again when it goes.
class Reading
{
public:
    Reading(const JournalTarget &target, QString *error)
        : m_name(QStringLiteral("report-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        if (target.kind == JournalTarget::Kind::SQLite && !QFileInfo::exists(target.path)) {
            *error = QStringLiteral("%1: there is no journal here yet").arg(target.path);
            return;
        }
        QSqlDatabase db = openJournalDatabase(target, m_name, 5000, error);
        m_ok = db.isOpen() && prepareJournal(db, error);
        if (!m_ok)
            *error = target.display() + QStringLiteral(": ") + *error;
    }
    ~Reading()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool ok() const { return m_ok; }
    QSqlQuery query(const QString &statement, const QVariantList &values, QString *error)
    {
        QSqlQuery query(QSqlDatabase::database(m_name, false));
        query.setForwardOnly(true);
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            *error = sqlErrorText(query.lastError());
        return query;
    }

private:
    QString m_name;
    bool m_ok = false;
};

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
        QSqlQuery rows = reading.query(
            QStringLiteral("SELECT p.id, p.started_ms, p.ended_ms, p.duration_ms, p.host, p.user_name, p.folder,"
                           " p.title, p.command_line, f.path, p.firmware_sha256, p.outcome, p.run_end, p.exit_code,"
                           " p.output_bytes FROM presses p LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0"
                           " WHERE p.started_ms >= ? ORDER BY p.started_ms, p.id"),
            {from}, error);
        if (!error->isEmpty())
            return false;
        QString text = journalCsvColumns().join(u',') + QStringLiteral("\r\n");
        while (rows.next()) {
            QStringList fields;
            for (int column = 0; column < 15; ++column) {
                const QVariant value = rows.value(column);
                fields << csvField(column == 1 || column == 2 ? isoTime(value.toLongLong()) : value.toString());
            }
            text += fields.join(u',') + QStringLiteral("\r\n");
        }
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
    QSqlQuery totals = reading.query(
        QStringLiteral("SELECT folder, firmware_sha256, count(*), sum(CASE WHEN outcome = ? THEN 1 ELSE 0 END),"
                       " sum(CASE WHEN run_end = 'aborted' THEN 1 ELSE 0 END),"
                       " sum(CASE WHEN run_end = 'interrupted' THEN 1 ELSE 0 END)"
                       " FROM presses WHERE started_ms >= ? GROUP BY folder, firmware_sha256"),
        {QStringLiteral("Готово"), from}, error);
    if (!error->isEmpty())
        return false;
    while (totals.next()) {
        Group &group = groups[{totals.value(0).toString(), totals.value(1).toString()}];
        group.presses = totals.value(2).toLongLong();
        group.done = totals.value(3).toLongLong();
        group.aborted = totals.value(4).toLongLong();
        group.interrupted = totals.value(5).toLongLong();
    }
    QSqlQuery errors = reading.query(
        QStringLiteral("SELECT p.folder, p.firmware_sha256, m.text, count(*) FROM messages m"
                       " JOIN presses p ON p.id = m.press_id WHERE p.started_ms >= ? AND m.kind = ?"
                       " GROUP BY p.folder, p.firmware_sha256, m.text"
                       " UNION ALL SELECT folder, firmware_sha256, launch_file_error, count(*) FROM presses"
                       " WHERE started_ms >= ? AND launch_file_error <> '' GROUP BY folder, firmware_sha256,"
                       " launch_file_error"),
        {from, QStringLiteral("error"), from}, error);
    if (!error->isEmpty())
        return false;
    while (errors.next())
        groups[{errors.value(0).toString(), errors.value(1).toString()}].errors.append(
            {errors.value(2).toString().replace(u'\n', u' '), errors.value(3).toLongLong()});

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
    QSqlQuery query = reading.query(QStringLiteral("SELECT transcript_zlib FROM presses WHERE id = ?"), {id}, error);
    if (!error->isEmpty())
        return false;
    if (!query.next()) {
        *error = QStringLiteral("no press %1 in the journal %2").arg(id, target.display());
        return false;
    }
    *out = uncompressedTranscript(query.value(0).toByteArray()).toUtf8();
    return true;
}

} // namespace morvelt
