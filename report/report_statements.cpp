#include "report/report_statements.h"

namespace morvelt {

QString doneText()
{
    return QStringLiteral("Готово");
}

ReportStatements reportStatements(int version, const QString &where)
{
    // Journals from before version 3 have no benches and no board numbers.
    const bool v3 = version >= 3;
    const QString key = QStringLiteral("p.folder, p.firmware_sha256, p.host, %1, p.user_name")
                            .arg(v3 ? QStringLiteral("p.bench") : QStringLiteral("-1"));
    const QString groupKey = v3 ? key : QStringLiteral("p.folder, p.firmware_sha256, p.host, p.user_name");
    // Written into the statements, not bound: a partial index on it is then
    // one that the statement can use.
    const QString done = u'\'' + doneText() + u'\'';

    // A press refused before anything ran (its launch file unreadable, no
    // board number to give) is no press of a board: counted apart.
    ReportStatements statements;
    statements.groups =
        QStringLiteral("SELECT %1, min(p.started_ms), max(p.started_ms),"
                       " sum(CASE WHEN p.run_end <> '' THEN 1 ELSE 0 END),"
                       " sum(CASE WHEN p.outcome = %3 THEN 1 ELSE 0 END),"
                       " sum(CASE WHEN p.run_end = 'aborted' THEN 1 ELSE 0 END),"
                       " sum(CASE WHEN p.run_end = 'interrupted' THEN 1 ELSE 0 END),"
                       " sum(CASE WHEN p.run_end = '' THEN 1 ELSE 0 END)"
                       " FROM presses p WHERE %4 GROUP BY %2")
            .arg(key, groupKey, done, where);
    statements.errors =
        QStringLiteral("SELECT %1, CASE WHEN p.run_end = '' THEN 1 ELSE 0 END, m.text, count(*) FROM messages m"
                       " JOIN presses p ON p.id = m.press_id WHERE %3 AND m.kind = ?"
                       " GROUP BY %2, CASE WHEN p.run_end = '' THEN 1 ELSE 0 END, m.text"
                       " UNION ALL SELECT %1, CASE WHEN p.run_end = '' THEN 1 ELSE 0 END, p.launch_file_error, count(*)"
                       " FROM presses p WHERE %3 AND p.launch_file_error <> ''"
                       " GROUP BY %2, CASE WHEN p.run_end = '' THEN 1 ELSE 0 END, p.launch_file_error")
            .arg(key, groupKey, where);
    if (!v3)
        return statements;
    // Gaps and islands: in the order of the numbers, a number begins a run
    // where the one before it is not one less (or there is none), and ends
    // it where the one after it is not one more. A board pressed again is
    // the same number twice, inside a run.
    const QString ends =
        QStringLiteral("SELECT folder, firmware_sha256, host, bench, user_name, board_series, board_number,"
                       " board_label, starts, ends FROM ("
                       "SELECT %1, p.board_series, p.board_number, p.board_label,"
                       " coalesce(lag(p.board_number) OVER w < p.board_number - 1, true) AS starts,"
                       " coalesce(lead(p.board_number) OVER w > p.board_number + 1, true) AS ends"
                       " FROM presses p WHERE %2 AND p.board_number IS NOT NULL AND p.run_end <> ''%3"
                       " WINDOW w AS (PARTITION BY %1, p.board_series ORDER BY p.board_number, p.board_label)"
                       ") b WHERE starts OR ends");
    statements.boards = ends.arg(key, where, QString());
    statements.boardsNotDone = ends.arg(key, where, QStringLiteral(" AND p.outcome <> ") + done);
    return statements;
}

} // namespace morvelt
