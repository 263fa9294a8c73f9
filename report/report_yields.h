#pragma once

#include "report/report_groups.h"

#include <QString>
#include <QStringList>

#include <map>

namespace morvelt {

// The text report's boards, attempts and yields, per group. A board is its
// series and number (a press without a number is a board of its own): in
// a series that gives a failed press's number again to its bench, one
// board of many attempts; in one that spends it, each press its own. A
// board counts in the group of its first attempt in the range; a press
// refused before anything ran is no attempt, and no board.
struct BoardYield
{
    qint64 boards = 0;
    qint64 attempts = 0;  // the presses of those boards that ran
    qint64 firstPass = 0; // «Готово» at the first attempt
    qint64 final = 0;     // «Готово» at the last
};

using BoardYields = std::map<GroupKey, BoardYield>;

// The groups' boards, attempts and yields, from the numbered presses
// that their scan kept. Most boards take one attempt: each press that ran
// is then a board of its own, and a group's boards, attempts and yields
// are its presses and its «Готово»; a board of several attempts (a series
// that retries) counts in the group of its first, whose first pass is that
// attempt's end and whose final yield its last attempt's; its attempts run
// in the order of their starts.
BoardYields boardYields(const Groups &groups);

// The report's lines of them: the boards and their attempts, the
// first-pass yield and the final yield.
QStringList boardYieldLines(const BoardYield &yield);

// A share as the report prints it: «66.7 %».
QString yieldText(qint64 part, qint64 whole);

} // namespace morvelt
