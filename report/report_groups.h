#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <limits>
#include <map>
#include <tuple>
#include <vector>

namespace morvelt {

// The text report's groups, as the journal's reading finds them: one bench's
// run of one firmware each.

// A run of board numbers that follow one another, with the labels of its
// first and last.
struct BoardRun
{
    QString series;
    qint64 first, last;
    QString firstLabel, lastLabel;
};

struct GroupKey
{
    QString folder, sha256, host;
    int bench;
    QString user;
    auto tie() const { return std::tie(folder, sha256, host, bench, user); }
    bool operator<(const GroupKey &other) const { return tie() < other.tie(); }
};

// A press of a board number that ran, as its board's attempt: its series
// (an index into its group's `series`), number, start, and whether it
// ended «Готово».
struct NumberedPress
{
    qint64 number;
    qint64 startedMs;
    int series;
    bool done;
};

struct Group
{
    qint64 firstMs = std::numeric_limits<qint64>::max();
    qint64 lastMs = std::numeric_limits<qint64>::min();
    qint64 presses = 0;     // that ran
    qint64 done = 0;
    qint64 aborted = 0;     // ended by the user, by closing or by a signal
    qint64 interrupted = 0; // cut short by Morvelt being killed
    qint64 refused = 0;     // nothing ran
    QHash<QString, qint64> errors;   // of the presses that ran
    QHash<QString, qint64> refusals; // why nothing ran
    QList<BoardRun> boards;
    QList<BoardRun> notDone;
    QStringList series;                 // of its numbered presses
    std::vector<NumberedPress> numbered; // in the order read
};

using Groups = std::map<GroupKey, Group>;

} // namespace morvelt
