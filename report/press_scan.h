#pragma once

#include "report/report_groups.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>
#include <utility>

namespace morvelt {

// What the text report reads of one press, as a database hands it over: the
// text fields as their UTF-8 bytes, valid until the next row.
struct PressRow
{
    QByteArrayView folder, sha256, host;
    qint64 bench = -1;
    QByteArrayView user, series;
    std::optional<qint64> number;
    QByteArrayView label;
    qint64 startedMs = 0;
    bool done = false;
    QByteArrayView runEnd; // empty: refused, nothing ran
};

// The statement that reads the presses for PressScan, the same on both
// databases: of the presses that `where` (a condition on table `p`) names,
// the key of their group (folder, firmware SHA-256, host, bench, user),
// series, number, label, start, whether «Готово», and how the run ended;
// with `withIds` their ids and launch files' errors too. In the order of
// the report's index, which over a whole journal holds all that it reads,
// so that the rows need no sort; or, for some days found by their times,
// in the order of their numbers alone, which sorts them fastest.
enum class ScanOrder { Index, Numbers };
QString pressScanStatement(int version, const QString &where, bool withIds = false,
                           ScanOrder order = ScanOrder::Index);

// The group of each row, looked up only where its key changes: rows come
// in the order of their keys.
class GroupFinder
{
public:
    explicit GroupFinder(Groups *groups);

    // The row's group; `changed`, whether it is another than the last row's.
    Group *find(const PressRow &row, bool *changed = nullptr);

private:
    Groups *m_groups;
    Group *m_group = nullptr;
    qint64 m_bench = 0;
    QByteArray m_folder, m_sha256, m_host, m_user;
};

// The text report's groups, counted from the presses in one pass
// whichever database hands them over: each group's first and last press,
// its counts, and the runs of its boards, all and not «Готово». The rows
// of each group's series come in the order of their numbers (and labels);
// in the order of the report's index, a group's rows come together too.
class PressScan
{
public:
    explicit PressScan(Groups *groups);

    // Counts the row in; its group.
    Group *take(const PressRow &row);

    // Ends the runs being found; after the last row.
    void finish();

private:
    // A run of board numbers as the rows in the order of their numbers give
    // it, found into `runs`, of `series`.
    class RunFinder
    {
    public:
        void startIn(QList<BoardRun> *runs, const QString &series);
        void take(qint64 number, QByteArrayView label);
        void finish();

    private:
        QList<BoardRun> *m_runs = nullptr;
        QString m_series;
        bool m_open = false;
        qint64 m_first = 0, m_last = 0;
        QByteArray m_firstLabel, m_lastLabel;
    };

    // The runs being found of one group's series.
    struct SeriesRuns
    {
        RunFinder all, notDone;
        int series = 0; // its index in the group's series
    };

    GroupFinder m_finder;
    QByteArray m_series;
    std::map<std::pair<Group *, QByteArray>, SeriesRuns> m_runs;
    SeriesRuns *m_current = nullptr;
};

} // namespace morvelt
