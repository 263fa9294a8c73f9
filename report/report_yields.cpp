#include "report/report_yields.h"

#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

QString boardYieldStatement(int version, const QString &where)
{
    // Journals from before version 3 have no benches and no board numbers:
    // each press is a board of its own there.
    const bool v3 = version >= 3;
    const QString done = u'\'' + doneText() + u'\'';
    // One window whose frame is the whole board: each press knows its
    // attempt and how the board's last attempt ended.
    return QStringLiteral(
               "SELECT folder, sha256, host, bench, user_name, count(*), sum(attempts), sum(done), sum(last_done)"
               " FROM (SELECT folder, sha256, host, bench, user_name, done,"
               " row_number() OVER b AS attempt, count(*) OVER b AS attempts, last_value(done) OVER b AS last_done"
               " FROM (SELECT p.id, p.folder, p.firmware_sha256 AS sha256, p.host, %1 AS bench, p.user_name,"
               " %2 AS series, %3 AS number, p.started_ms, CASE WHEN p.outcome = %4 THEN 1 ELSE 0 END AS done"
               " FROM presses p WHERE %5 AND p.run_end <> '') pressed"
               " WINDOW b AS (PARTITION BY series, number, CASE WHEN number IS NULL THEN id END"
               " ORDER BY started_ms, id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)) boards"
               " WHERE attempt = 1 GROUP BY folder, sha256, host, bench, user_name")
        .arg(v3 ? QStringLiteral("p.bench") : QStringLiteral("-1"),
             v3 ? QStringLiteral("p.board_series") : QStringLiteral("''"),
             v3 ? QStringLiteral("p.board_number") : QStringLiteral("NULL"), done, where);
}

bool readBoardYields(Reading &reading, const ReportRequest &request, BoardYields *yields, QString *error)
{
    const Narrowing narrowed = narrowing(request);
    return reading.rows(
        boardYieldStatement(reading.version(), narrowed.where), narrowed.values,
        [&](const QSqlQuery &row) {
            BoardYield &yield = (*yields)[GroupKey{row.value(0).toString(), row.value(1).toString(),
                                                   row.value(2).toString(), row.value(3).toInt(),
                                                   row.value(4).toString()}];
            yield.boards = row.value(5).toLongLong();
            yield.attempts = row.value(6).toLongLong();
            yield.firstPass = row.value(7).toLongLong();
            yield.final = row.value(8).toLongLong();
        },
        error);
}

QString yieldText(qint64 part, qint64 whole)
{
    return whole > 0 ? QStringLiteral("%1 %").arg(100.0 * double(part) / double(whole), 0, 'f', 1)
                     : QStringLiteral("-");
}

QStringList boardYieldLines(const BoardYield &yield)
{
    return {QStringLiteral("%1  boards, in %2 attempts").arg(yield.boards, 8).arg(yield.attempts),
            QStringLiteral("%1  «Готово» at the first attempt: first-pass yield %2")
                .arg(yield.firstPass, 8)
                .arg(yieldText(yield.firstPass, yield.boards)),
            QStringLiteral("%1  «Готово» at the last: final yield %2")
                .arg(yield.final, 8)
                .arg(yieldText(yield.final, yield.boards))};
}

} // namespace morvelt
