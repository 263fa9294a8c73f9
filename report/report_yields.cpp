#include "report/report_yields.h"

#include <QHash>

#include <algorithm>
#include <tuple>
#include <vector>

namespace morvelt {

BoardYields boardYields(const Groups &groups)
{
    BoardYields yields;
    // Every numbered press that ran, its series named once for all groups,
    // then in the order of series, number and start: a board's attempts
    // side by side.
    struct Attempt
    {
        qint64 number, startedMs;
        int series;
        bool done;
        BoardYield *group;
    };
    std::vector<Attempt> attempts;
    QHash<QString, int> seriesIds;
    for (const auto &[key, group] : groups) {
        BoardYield &yield = yields[key];
        yield = {group.presses, group.presses, group.done, group.done};
        QList<int> ids;
        for (const QString &series : group.series) {
            auto found = seriesIds.constFind(series);
            if (found == seriesIds.cend())
                found = seriesIds.insert(series, int(seriesIds.size()));
            ids << found.value();
        }
        for (const NumberedPress &press : group.numbered)
            attempts.push_back({press.number, press.startedMs, ids.at(press.series), press.done, &yield});
    }
    std::sort(attempts.begin(), attempts.end(), [](const Attempt &a, const Attempt &b) {
        return std::tie(a.series, a.number, a.startedMs) < std::tie(b.series, b.number, b.startedMs);
    });
    // A later attempt is no board of its group, nor its first pass; the
    // first brings the board's other attempts and its last end to its own.
    for (auto first = attempts.begin(); first != attempts.end();) {
        auto end = std::next(first);
        while (end != attempts.end() && end->series == first->series && end->number == first->number)
            ++end;
        if (end - first > 1) {
            for (auto later = std::next(first); later != end; ++later) {
                --later->group->boards;
                --later->group->attempts;
                later->group->firstPass -= later->done;
                later->group->final -= later->done;
            }
            first->group->attempts += end - first - 1;
            first->group->final += std::prev(end)->done - first->done;
        }
        first = end;
    }
    return yields;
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
