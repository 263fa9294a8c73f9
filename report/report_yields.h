#pragma once

#include "report/journal_reading.h"
#include "report/journal_report.h"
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

// The statement, the same on SQLite and PostgreSQL: each row a group's
// key (folder, firmware SHA-256, host, bench, user), then boards,
// attempts, first-pass and final «Готово». `where` narrows the presses, a
// condition on table `p`.
QString boardYieldStatement(int version, const QString &where);

bool readBoardYields(Reading &reading, const ReportRequest &request, BoardYields *yields, QString *error);

// The report's lines of them: the boards and their attempts, the
// first-pass yield and the final yield.
QStringList boardYieldLines(const BoardYield &yield);

// A share as the report prints it: «66.7 %».
QString yieldText(qint64 part, qint64 whole);

} // namespace morvelt
