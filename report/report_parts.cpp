#include "report/report_parts.h"

namespace morvelt {

Version3Columns::Version3Columns(int version, const QString &table)
{
    const QString prefix = table.isEmpty() ? QString() : table + u'.';
    const bool there = version >= 3;
    series = there ? prefix + QStringLiteral("board_series") : QStringLiteral("''");
    number = there ? prefix + QStringLiteral("board_number") : QStringLiteral("NULL");
    label = there ? prefix + QStringLiteral("board_label") : QStringLiteral("''");
    bench = there ? prefix + QStringLiteral("bench") : QStringLiteral("-1");
}

Narrowing narrowing(const ReportRequest &request)
{
    // Only the bounds given: a range on started_ms would lead the planner to
    // its index, and to every press row, where the whole journal is asked
    // for and the report's index holds all that it reads.
    QStringList conditions;
    Narrowing narrowed;
    if (request.fromMs) {
        conditions << QStringLiteral("p.started_ms >= ?");
        narrowed.values << *request.fromMs;
    }
    if (request.untilMs) {
        conditions << QStringLiteral("p.started_ms < ?");
        narrowed.values << *request.untilMs;
    }
    if (!request.folder.isEmpty()) {
        conditions << QStringLiteral("p.folder = ?");
        narrowed.values << request.folder;
    }
    narrowed.where = conditions.isEmpty() ? QStringLiteral("1 = 1") : conditions.join(QStringLiteral(" AND "));
    return narrowed;
}

QString benchText(const QString &host, int bench)
{
    return bench >= 0 ? QStringLiteral("%1 #%2").arg(host).arg(bench) : host;
}

} // namespace morvelt
