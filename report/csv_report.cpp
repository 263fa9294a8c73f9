/*
 * Builds one SELECT from a list of columns and turns its rows into CSV text. csvColumns gives each
 * column a name, an SQL expression and a kind; csvReport joins the names into the header and the
 * expressions into the statement, so that value i of a row belongs to column i, and `cell` writes
 * it by its kind. The journal's version changes some of the expressions but none of the names.
 * Rows go into *text as they are read, so after a failure it may hold a part of them.
 */
#include "report/csv_report.h"

#include "journal/journal_database.h"
#include "report/journal_reading.h"
#include "report/report_parts.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

namespace {

// A cell that a spreadsheet would run as a formula, or read as one, begins
// with a quote mark instead: also where blanks come before its lead, which
// a spreadsheet may pass over.
QString formulaSafe(const QString &value)
{
    // Tab and carriage return are leads themselves, so the scan below stops at them although they
    // count as spaces. "  =1+1" becomes "'  =1+1", with the mark before the blanks; a text of
    // nothing but spaces stays as it is.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    qsizetype lead = 0;
    while (lead < value.size() && value.at(lead) != u'\t' && value.at(lead) != u'\r' && value.at(lead).isSpace())
        ++lead;
    if (lead < value.size() && formulaStarts.contains(value.at(lead)))
        return u'\'' + value;
    return value;
}

// Quotes a field only where a character in it would break the row: 12" board becomes "12"" board",
// while plain text passes unchanged.
QString csvField(const QString &value, QChar separator)
{
    if (!value.contains(separator) && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    // The inner quotes are doubled before the outer pair is added, or that pair would be doubled
    // too.
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString isoTime(qint64 ms)
{
    // In UTC, so that rows of PCs in different time zones compare; 0 gives
    // 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Times and numbers return before formulaSafe, which would turn an exit code of -1 into the text
// '-1.
QString cell(const QVariant &value, CsvColumn::Kind kind)
{
    switch (kind) {
    case CsvColumn::Kind::Time:
        return isoTime(value.toLongLong());
    case CsvColumn::Kind::Number:
        // A number that was not recorded gives an empty cell, not a 0.
        return value.isNull() ? QString() : value.toString();
    case CsvColumn::Kind::Text:
        break;
    }
    // The formula mark goes on first and the CSV quotes last, so that the mark stands inside the
    // field.
    return csvField(formulaSafe(value.toString()), u',');
}

// The order in which the presses were recorded, whatever their clocks said
// (a clock set back puts a later press at an earlier time): SQLite's rowid;
// on PostgreSQL, the column of it since version 4.
QString recordedOrder(const Reading &reading)
{
    if (reading.sqlite())
        return QStringLiteral("p.rowid");
    // Before version 4 the start time is the nearest thing to that order, and the id settles ties.
    return reading.version() >= 4 ? QStringLiteral("p.recorded") : QStringLiteral("p.started_ms, p.id");
}

} // namespace

QList<CsvColumn> csvColumns(int version)
{
    using Kind = CsvColumn::Kind;
    const Version3Columns v3(version, QStringLiteral("p"));
    return {
        {QStringLiteral("id"), Kind::Text, QStringLiteral("p.id")},
        {QStringLiteral("started"), Kind::Time, QStringLiteral("p.started_ms")},
        {QStringLiteral("ended"), Kind::Time, QStringLiteral("p.ended_ms")},
        {QStringLiteral("duration_ms"), Kind::Number, QStringLiteral("p.duration_ms")},
        {QStringLiteral("host"), Kind::Text, QStringLiteral("p.host")},
        {QStringLiteral("user"), Kind::Text, QStringLiteral("p.user_name")},
        {QStringLiteral("folder"), Kind::Text, QStringLiteral("p.folder")},
        {QStringLiteral("title"), Kind::Text, QStringLiteral("p.title")},
        {QStringLiteral("command_line"), Kind::Text, QStringLiteral("p.command_line")},
        {QStringLiteral("firmware_path"), Kind::Text, QStringLiteral("f.path")},
        {QStringLiteral("firmware_sha256"), Kind::Text, QStringLiteral("p.firmware_sha256")},
        {QStringLiteral("outcome"), Kind::Text, QStringLiteral("p.outcome")},
        {QStringLiteral("run_end"), Kind::Text, QStringLiteral("p.run_end")},
        {QStringLiteral("exit_code"), Kind::Number, QStringLiteral("p.exit_code")},
        {QStringLiteral("output_bytes"), Kind::Number, QStringLiteral("p.output_bytes")},
        {QStringLiteral("bench"), Kind::Number, v3.bench},
        {QStringLiteral("board_series"), Kind::Text, v3.series},
        {QStringLiteral("board_number"), Kind::Number, v3.number},
        {QStringLiteral("board_label"), Kind::Text, v3.label},
        // The release the press ran under, since version 5.
        {QStringLiteral("release"), Kind::Text,
         version >= 5 ? QStringLiteral("p.release_fingerprint") : QStringLiteral("''")},
    };
}

// The names do not vary with the version, so the current one serves for all.
QStringList journalCsvColumns()
{
    QStringList names;
    for (const CsvColumn &column : csvColumns(journalSchemaVersion()))
        names << column.name;
    return names;
}

bool csvReport(Reading &reading, const ReportRequest &request, QString *text, QString *error)
{
    const QChar separator = u',';
    const QList<CsvColumn> columns = csvColumns(reading.version());
    QStringList names, selects;
    for (const CsvColumn &column : columns) {
        names << column.name;
        selects << column.select;
    }
    *text = names.join(separator) + QStringLiteral("\r\n");
    const Narrowing narrowed = narrowing(request);
    // Position 0 joins at most the first firmware file; without that test a press with three files
    // could come out as three rows. The LEFT JOIN keeps a press that has none. The three texts go
    // in by a single arg call, so a percent sign within one of them is not taken for a place
    // marker.
    return reading.rows(QStringLiteral("SELECT %1 FROM presses p"
                                       " LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0"
                                       " WHERE %2 ORDER BY %3")
                            .arg(selects.join(QStringLiteral(", ")), narrowed.where, recordedOrder(reading)),
                        narrowed.values,
                        [&](const QSqlQuery &row) {
                            QStringList fields;
                            for (int i = 0; i < columns.size(); ++i)
                                fields << cell(row.value(i), columns[i].kind);
                            *text += fields.join(separator) + QStringLiteral("\r\n");
                        },
                        error);
}

} // namespace morvelt
