/*
 * Builds the SQL that reads the line's figures, as text whose only open values are those of the
 * caller's condition. Nearly all statements start from `pressed`, the presses of the range with
 * local time and two flags, done and refused. Those about boards go on to `boards`, which drops
 * refusals and numbers each board's attempts. The condition sits inside `pressed`, so attempts are
 * counted within the range: a board first pressed before it starts again at attempt 1. Readers
 * take columns by position, so a changed SELECT list must be followed there.
 */
#include "report/line_statements.h"

#include "report/report_statements.h"

#include <QDateTime>
#include <QTimeZone>

namespace morvelt {

namespace {

// What the columns that came with version 3 read as in an older journal.
struct BoardColumns
{
    QString series, number, label, bench;
    explicit BoardColumns(int version)
    {
        // The constants keep the column lists alike for all versions. They also steer the results:
        // with number NULL every press counts as a board of its own, and bench -1 is shown as the
        // host alone.
        const bool there = version >= 3;
        series = there ? QStringLiteral("p.board_series") : QStringLiteral("''");
        number = there ? QStringLiteral("p.board_number") : QStringLiteral("NULL");
        label = there ? QStringLiteral("p.board_label") : QStringLiteral("''");
        bench = there ? QStringLiteral("p.bench") : QStringLiteral("-1");
    }
};

} // namespace

// Puts the zone's offsets into the SQL itself, so the database need not know the time zone. The
// result holds only for times between fromMs and untilMs; beyond them the nearest offset is used.
QString localTimeExpression(const QString &column, qint64 fromMs, qint64 untilMs)
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromMs, Qt::UTC);
    const auto offsetMs = [](int seconds) { return QStringLiteral("(%1)").arg(qint64(seconds) * 1000); };
    QString steps;
    int offset = zone.offsetFromUtc(from);
    if (zone.hasTransitions()) {
        const QTimeZone::OffsetDataList changes =
            zone.transitions(from, QDateTime::fromMSecsSinceEpoch(untilMs, Qt::UTC));
        for (const QTimeZone::OffsetData &change : changes) {
            // Some transitions leave the total offset unchanged and need no step.
            if (change.offsetFromUtc == offset)
                continue;
            // Each step gives the offset in force before its change. The changes come in time
            // order, so the first WHEN that fits is the right one. Going from +1 h to +2 h at T
            // gives: WHEN c < T THEN (3600000), with (7200000) left for ELSE.
            steps += QStringLiteral(" WHEN %1 < %2 THEN %3")
                         .arg(column)
                         .arg(change.atUtc.toMSecsSinceEpoch())
                         .arg(offsetMs(offset));
            offset = change.offsetFromUtc;
        }
    }
    if (steps.isEmpty())
        return QStringLiteral("%1 + %2").arg(column, offsetMs(offset));
    return QStringLiteral("%1 + CASE%2 ELSE %3 END").arg(column, steps, offsetMs(offset));
}

LineStatements lineStatements(int version, const QString &where, const std::function<QString(const QString &)> &local)
{
    const BoardColumns v3(version);
    // Written in as a literal, not bound, so that the bound values belong to `where` alone.
    const QString done = u'\'' + doneText() + u'\'';
    // Every press of the range with what the others need of it.
    const QString pressed =
        QStringLiteral("pressed AS (SELECT p.id, p.started_ms, p.duration_ms, p.host, %1 AS bench,"
                       " p.firmware_sha256 AS sha256, coalesce(f.path, '') AS path, p.outcome, p.run_end,"
                       " p.launch_file_error, %2 AS series, %3 AS number, %4 AS label, %5 AS local_ms,"
                       " CASE WHEN p.outcome = %6 THEN 1 ELSE 0 END AS done,"
                       " CASE WHEN p.run_end = '' THEN 1 ELSE 0 END AS refused"
                       " FROM presses p LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0 WHERE %7)")
            .arg(v3.bench, v3.series, v3.number, v3.label, local(QStringLiteral("p.started_ms")), done, where);
    // The presses of boards, each with its attempt and what its board's
    // last attempt ended in: one window, whose frame is the whole board, so
    // that the database sorts the presses once.
    const QString boards = QStringLiteral(
        "boards AS (SELECT pressed.*, row_number() OVER b AS attempt, count(*) OVER b AS attempts,"
        " last_value(done) OVER b AS last_done, last_value(outcome) OVER b AS last_outcome,"
        " last_value(label) OVER b AS last_label, last_value(host) OVER b AS last_host,"
        " last_value(bench) OVER b AS last_bench FROM pressed WHERE refused = 0"
        " WINDOW b AS (PARTITION BY series, number, CASE WHEN number IS NULL THEN id END"
        " ORDER BY started_ms, id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))");
    // In `boards`, a press without a number is partitioned by its own id; otherwise all such
    // presses would pass for one board. Pressed three times with only the last one done, a board
    // has attempts 1, 2 and 3, and last_done 1 on each row.
    const QString with = QStringLiteral("WITH ") + pressed + QStringLiteral(", ") + boards + u' ';
    // Is 1 on one row per board, so its sum counts boards, and multiplied by a flag it counts the
    // boards with that flag.
    const QString first = QStringLiteral("CASE WHEN attempt = 1 THEN 1 ELSE 0 END");

    LineStatements statements;
    // Works on the table directly and keeps refusals. Both times come out local.
    statements.presses =
        QStringLiteral("SELECT p.id, %1, %2, p.duration_ms, p.host, p.user_name, p.folder,"
                       " p.title, p.command_line, f.path, p.firmware_sha256, p.outcome, p.run_end, p.exit_code,"
                       " p.output_bytes, %3, %4, %5, %6, %8 FROM presses p"
                       " LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0"
                       " WHERE %7 ORDER BY p.started_ms, p.id")
            .arg(local(QStringLiteral("p.started_ms")), local(QStringLiteral("p.ended_ms")), v3.bench, v3.series,
                 v3.number, v3.label, where,
                 // The release the press ran under, since version 5.
                 version >= 5 ? QStringLiteral("p.release_fingerprint") : QStringLiteral("''"));
    // The last_ columns are equal on all rows of a board, so grouping by them does not split it.
    statements.boards =
        with
        + QStringLiteral("SELECT series, number, last_label, min(local_ms), max(local_ms), count(*),"
                         " last_outcome, sum(done) FROM boards WHERE number IS NOT NULL"
                         " GROUP BY series, number, last_label, last_outcome ORDER BY series, number");
    // Refusals are not in `boards`, so the second half adds them with zeros for done, first and
    // last_done. A board counts on the day, bench and firmware of its first attempt. The board
    // above adds 1 to boards, 0 to first pass and 1 to final yield, even if it was done on a later
    // day.
    statements.days =
        with
        + QStringLiteral("SELECT day, host, bench, sha256, max(path), sum(1 - refused), sum(refused), sum(done),"
                         " sum(first), sum(first * done), sum(first * last_done) FROM ("
                         "SELECT local_ms / 86400000 AS day, host, bench, sha256, path, 0 AS refused, done,"
                         " %1 AS first, last_done FROM boards"
                         " UNION ALL SELECT local_ms / 86400000, host, bench, sha256, path, 1, 0, 0, 0 FROM pressed"
                         " WHERE refused = 1) d GROUP BY day, host, bench, sha256 ORDER BY day, host, bench, sha256")
              .arg(first);
    // With first attempts only, sum(done) is the first-pass count and count(*) the number of
    // boards. Dividing whole milliseconds by 3600000 gives hours since 1970.
    statements.hours =
        with
        + QStringLiteral("SELECT local_ms / 3600000 AS hour, host, bench, count(*), sum(done), sum(last_done)"
                         " FROM boards WHERE attempt = 1 GROUP BY local_ms / 3600000, host, bench"
                         " ORDER BY hour, host, bench");
    // Each press not done has one cause: its first error message, else the launch file's error,
    // else its outcome, else a note in brackets on how the run ended. nullif turns an empty text
    // into NULL so that coalesce moves on. It reads `pressed`, since refusals need a cause too.
    statements.causes =
        QStringLiteral("WITH ") + pressed
        + QStringLiteral(" SELECT refused, cause, count(*) FROM (SELECT refused, coalesce("
                         "(SELECT m.text FROM messages m WHERE m.press_id = pressed.id AND m.kind = 'error'"
                         " ORDER BY m.position LIMIT 1), nullif(launch_file_error, ''), nullif(outcome, ''),"
                         " '(' || CASE WHEN run_end = '' THEN 'nothing ran' ELSE 'run ' || run_end END || ')') AS cause"
                         " FROM pressed WHERE done = 0) c GROUP BY refused, cause ORDER BY refused, count(*) DESC, cause");
    // One row per board is enough, as `attempts` is the same on all of them. Presses without a
    // number are left out, because repeats of the same board could not be told apart.
    statements.attempts =
        with
        + QStringLiteral("SELECT attempts, count(*) FROM boards WHERE attempt = 1 AND number IS NOT NULL"
                         " GROUP BY attempts ORDER BY attempts");
    // Median and 90th percentile are real durations picked by rank, with whole-number division.
    // For n = 10 the ranks are 11 / 2 = 5 and 99 / 10 = 9; for n = 1 both are 1. Only done presses
    // count, and id settles equal durations.
    statements.times =
        with
        + QStringLiteral("SELECT host, bench, sha256, max(path), max(n),"
                         " max(CASE WHEN r = (n + 1) / 2 THEN duration_ms END),"
                         " max(CASE WHEN r = (9 * n + 9) / 10 THEN duration_ms END) FROM ("
                         "SELECT host, bench, sha256, path, duration_ms,"
                         " row_number() OVER (PARTITION BY host, bench, sha256 ORDER BY duration_ms, id) AS r,"
                         " count(*) OVER (PARTITION BY host, bench, sha256) AS n FROM pressed WHERE done = 1) t"
                         " GROUP BY host, bench, sha256 ORDER BY host, bench, sha256");
    // Lists boards with no done attempt in the range. That is narrower than missing the final
    // yield: a board done once and then failed has last_done 0 but is not listed here.
    statements.undone =
        with
        + QStringLiteral("SELECT series, number, last_label, count(*), max(local_ms), last_outcome, last_host,"
                         " last_bench FROM boards WHERE number IS NOT NULL"
                         " GROUP BY series, number, last_label, last_outcome, last_host, last_bench"
                         " HAVING max(done) = 0 ORDER BY series, number");
    return statements;
}

} // namespace morvelt
