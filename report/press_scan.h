#pragma once

#include "report/report_groups.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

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
// in the order of the report's index, the key of their group (folder,
// firmware SHA-256, host, bench, user), series, number, label, start,
// whether «Готово», and how the run ended; with `withIds` their ids and
// launch files' errors too. Over a whole journal the index holds all that
// it reads, and the rows need no sort.
QString pressScanStatement(int version, const QString &where, bool withIds = false);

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

// The text report's groups, counted from the presses in the order of the
// report's index (a group's key, then its series, number and label), in
// one pass whichever database hands them over: each group's first and last
// press, its counts, and the runs of its boards, all and not «Готово».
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
    // it.
    class RunFinder
    {
    public:
        void take(qint64 number, QByteArrayView label);
        // Ends the run being found, and finds the next ones into `runs`, of
        // `series`.
        void startIn(QList<BoardRun> *runs, const QString &series);
        void finish() { flush(); }

    private:
        void flush();

        QList<BoardRun> *m_runs = nullptr;
        QString m_series;
        bool m_open = false;
        qint64 m_first = 0, m_last = 0;
        QByteArray m_firstLabel, m_lastLabel;
    };

    GroupFinder m_finder;
    QByteArray m_series;
    RunFinder m_all, m_notDone;
};

} // namespace morvelt
