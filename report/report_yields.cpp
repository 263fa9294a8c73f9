#include "report/report_yields.h"

#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

QString boardYieldStatement(int version, const QString &where)
{
    if (version < 3)
        return {};
    const QString done = u'\'' + doneText() + u'\'';
    // The numbers on more than one press (a refused one among them, at
    // times: it is no attempt), then their attempts that ran, each with its
    // place and how its board's last attempt ended: one window, whose frame
    // is the whole board. A later attempt is no board of its group, nor its
    // first pass; the first attempt brings the board's other attempts and
    // its last outcome to its own group.
    return QStringLiteral(
               "WITH again AS (SELECT p.board_series AS series, p.board_number AS number FROM presses p"
               " WHERE %1 AND p.board_number IS NOT NULL GROUP BY p.board_number, p.board_series"
               " HAVING count(*) > 1),"
               " tries AS (SELECT p.folder, p.firmware_sha256 AS sha256, p.host, p.bench, p.user_name, done,"
               " row_number() OVER b AS attempt, count(*) OVER b AS attempts, last_value(done) OVER b AS last_done"
               " FROM (SELECT p.*, CASE WHEN p.outcome = %2 THEN 1 ELSE 0 END AS done FROM presses p"
               " JOIN again a ON a.number = p.board_number AND a.series = p.board_series"
               " WHERE %1 AND p.run_end <> '') p"
               " WINDOW b AS (PARTITION BY p.board_series, p.board_number ORDER BY p.started_ms, p.id"
               " ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING))"
               " SELECT folder, sha256, host, bench, user_name,"
               " sum(CASE WHEN attempt > 1 THEN -1 ELSE 0 END),"
               " sum(CASE WHEN attempt > 1 THEN -1 ELSE attempts - 1 END),"
               " sum(CASE WHEN attempt > 1 THEN -done ELSE 0 END),"
               " sum(CASE WHEN attempt > 1 THEN -done ELSE last_done - done END)"
               " FROM tries GROUP BY folder, sha256, host, bench, user_name")
        .arg(where, done);
}

bool readBoardYields(Reading &reading, const ReportRequest &request, const Groups &groups, BoardYields *yields,
                     QString *error)
{
    for (const auto &[key, group] : groups)
        (*yields)[key] = {group.presses, group.presses, group.done, group.done};
    const Narrowing narrowed = narrowing(request);
    const QString statement = boardYieldStatement(reading.version(), narrowed.where);
    return statement.isEmpty()
        || reading.rows(
               statement, narrowed.values + narrowed.values,
               [&](const QSqlQuery &row) {
                   BoardYield &yield = (*yields)[GroupKey{row.value(0).toString(), row.value(1).toString(),
                                                          row.value(2).toString(), row.value(3).toInt(),
                                                          row.value(4).toString()}];
                   yield.boards += row.value(5).toLongLong();
                   yield.attempts += row.value(6).toLongLong();
                   yield.firstPass += row.value(7).toLongLong();
                   yield.final += row.value(8).toLongLong();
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
