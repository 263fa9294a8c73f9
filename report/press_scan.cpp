/*
 * Builds the query that reads presses and folds its rows, in one pass, into groups with counts and
 * runs of consecutive board numbers. PressScan::take asks GroupFinder for the row's group, counts
 * the row in, and hands its number to the run finders of that group and series. A run is appended
 * only when a number breaks it or when finish is called, so leaving out that last call would lose
 * the runs still open.
 */
#include "report/press_scan.h"

#include "report/report_parts.h"
#include "report/report_statements.h"

#include <algorithm>

namespace morvelt {

namespace {

// Whether `last` holds the bytes of `now`; where not, it is made to.
bool keep(QByteArray &last, QByteArrayView now)
{
    // Compared as bytes first, so a copy is made only where the value changes; the copy is needed
    // because the row's view ends with the next row.
    if (QByteArrayView(last) == now)
        return true;
    last = now.toByteArray();
    return false;
}

} // namespace

QString pressScanStatement(int version, const QString &where, bool withIds, ScanOrder scanOrder)
{
    // Journals from before version 3 have no benches and no board numbers:
    // their rows need no order but their groups'.
    const bool v3 = version >= 3;
    const Version3Columns columns(version, QStringLiteral("p"));
    QString order;
    if (scanOrder == ScanOrder::Numbers)
        order = v3 ? QStringLiteral(" ORDER BY p.board_number, p.board_label") : QString();
    else
        order = v3 ? QStringLiteral(" ORDER BY p.folder, p.firmware_sha256, p.host, p.bench, p.user_name,"
                                    " p.board_series, p.board_number, p.board_label")
                   : QStringLiteral(" ORDER BY p.folder, p.firmware_sha256, p.host, p.user_name");
    // The columns come in the order of PressRow's fields. The values go in by their numbers and
    // all at once, so a percent sign within `where` is not filled in again.
    return QStringLiteral("SELECT p.folder, p.firmware_sha256, p.host, %1, p.user_name, %2, %3, %4, p.started_ms,"
                          " p.outcome = '%5', p.run_end%8 FROM presses p WHERE %6%7")
        .arg(columns.bench, columns.series, columns.number, columns.label, doneText(), where, order,
             withIds ? QStringLiteral(", p.id, p.launch_file_error") : QString());
}

GroupFinder::GroupFinder(Groups *groups)
    : m_groups(groups)
{
}

Group *GroupFinder::find(const PressRow &row, bool *changed)
{
    // Without the null test, a first row of bench 0 with empty texts would equal the initial
    // fields, and null would be returned.
    bool same = m_group != nullptr && row.bench == m_bench;
    m_bench = row.bench;
    // Each compared, so that each holds the row's.
    same = keep(m_folder, row.folder) && same;
    same = keep(m_sha256, row.sha256) && same;
    same = keep(m_host, row.host) && same;
    same = keep(m_user, row.user) && same;
    // Makes an empty group where the key is new. A std::map never moves its elements, so the
    // pointer stays good while later groups are added.
    if (!same)
        m_group = &(*m_groups)[GroupKey{QString::fromUtf8(m_folder), QString::fromUtf8(m_sha256),
                                        QString::fromUtf8(m_host), int(m_bench), QString::fromUtf8(m_user)}];
    if (changed)
        *changed = !same;
    return m_group;
}

PressScan::PressScan(Groups *groups)
    : m_finder(groups)
{
}

Group *PressScan::take(const PressRow &row)
{
    bool otherGroup = false;
    Group &group = *m_finder.find(row, &otherGroup);
    if (!keep(m_series, row.series) || otherGroup || !m_current) {
        // In the order of numbers alone, groups take turns: 5 of A, 6 of B, 6 of A. The map finds
        // A's run finders again, and its run goes on as 5 to 6.
        const auto [found, made] = m_runs.try_emplace({&group, m_series});
        m_current = &found->second;
        if (made) {
            const QString series = QString::fromUtf8(m_series);
            m_current->all.startIn(&group.boards, series);
            m_current->notDone.startIn(&group.notDone, series);
            m_current->series = int(group.series.size());
            group.series.append(series);
        }
    }
    // Widened before the test for refusal, so refused presses move a group's first and last times
    // too.
    group.firstMs = std::min(group.firstMs, row.startedMs);
    group.lastMs = std::max(group.lastMs, row.startedMs);
    if (row.runEnd.isEmpty()) {
        ++group.refused;
        return &group;
    }
    ++group.presses;
    group.done += row.done;
    group.aborted += row.runEnd == "aborted";
    group.interrupted += row.runEnd == "interrupted";
    if (!row.number)
        return &group;
    group.numbered.push_back({*row.number, row.startedMs, m_current->series, row.done});
    m_current->all.take(*row.number, row.label);
    // With 7 and 9 failed and 8 done, `all` holds one run, 7 to 9, while `notDone` holds two: 7
    // alone and 9 alone.
    if (!row.done)
        m_current->notDone.take(*row.number, row.label);
    return &group;
}

void PressScan::finish()
{
    for (auto &[where, runs] : m_runs) {
        runs.all.finish();
        runs.notDone.finish();
    }
}

void PressScan::RunFinder::startIn(QList<BoardRun> *runs, const QString &series)
{
    m_runs = runs;
    m_series = series;
}

void PressScan::RunFinder::take(qint64 number, QByteArrayView label)
{
    // A number repeated or one higher extends the run: 4, 4, 5, 7 gives 4 to 5, then 7 alone.
    // Labels never split a run; the latest one becomes its last.
    if (m_open && (number == m_last || number == m_last + 1)) {
        m_last = number;
        m_lastLabel = label.toByteArray();
        return;
    }
    finish();
    m_open = true;
    m_first = m_last = number;
    m_firstLabel = m_lastLabel = label.toByteArray();
}

void PressScan::RunFinder::finish()
{
    if (m_open && m_runs)
        m_runs->append({m_series, m_first, m_last, QString::fromUtf8(m_firstLabel), QString::fromUtf8(m_lastLabel)});
    m_open = false;
}

} // namespace morvelt
