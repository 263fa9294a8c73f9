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
    // Written into the statements, not bound: the index of the presses not
    // «Готово» is then one that they can use.
    const QString done = u'\'' + doneText() + u'\'';
    const QString refused = QStringLiteral("CASE WHEN p.run_end = '' THEN 1 ELSE 0 END");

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
    // A press with an error message is not «Готово»: the messages of those
    // presses alone, from their index.
    statements.errors =
        QStringLiteral("SELECT %1, %4, m.text, count(*) FROM presses p"
                       " JOIN messages m ON m.press_id = p.id AND m.kind = 'error'"
                       " WHERE %3 AND p.outcome <> %5 GROUP BY %2, %4, m.text"
                       " UNION ALL SELECT %1, %4, p.launch_file_error, count(*) FROM presses p"
                       " WHERE %3 AND p.outcome <> %5 AND p.launch_file_error <> '' GROUP BY %2, %4, p.launch_file_error")
            .arg(key, groupKey, where, refused, done);
    if (!v3)
        return statements;
    // Gaps and islands: in the order of the numbers, a number less its rank
    // among the distinct numbers is the same all through a run of numbers
    // that follow one another, and greater after a gap. A board pressed
    // again is the same number twice, inside a run.
    const QString runs =
        QStringLiteral("SELECT folder, firmware_sha256, host, bench, user_name, board_series, min(board_number),"
                       " max(board_number), min(board_label), max(board_label) FROM ("
                       "SELECT %1, p.board_series, p.board_number, p.board_label,"
                       " p.board_number - dense_rank() OVER (PARTITION BY %1, p.board_series ORDER BY p.board_number)"
                       " AS island FROM presses p WHERE %2 AND p.board_number IS NOT NULL AND p.run_end <> ''%3"
                       ") b GROUP BY folder, firmware_sha256, host, bench, user_name, board_series, island");
    statements.boards = runs.arg(key, where, QString());
    statements.boardsNotDone = runs.arg(key, where, QStringLiteral(" AND p.outcome <> ") + done);
    return statements;
}

} // namespace morvelt
