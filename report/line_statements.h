#pragma once

#include <QString>

#include <functional>

namespace morvelt {

// The statements behind the workbook and the page of the line, the same on
// SQLite and on PostgreSQL: the database groups the presses and finds each
// board's attempts (window functions), so that what comes back is a few
// rows a bench, an hour or a board.
//
// A press that was refused before anything ran (run_end empty) is not a
// press of a board: it is counted apart, and left out of the boards, the
// yields and the times.
//
// A board is its series and number; a press without a number is a board of
// its own, of one attempt.
struct LineStatements
{
    // Every press, in the order pressed: id, started, ended (local), duration,
    // host, user, folder, title, command line, firmware path, SHA-256,
    // outcome, run end, exit code, output bytes, bench, series, number,
    // label.
    QString presses;
    // Per board number, in the order of series and numbers: series,
    // number, label (the last one), first attempt, last attempt, attempts,
    // the last outcome, how many attempts ended in «Готово».
    QString boards;
    // Per local day, host, bench and firmware: day (days since 1970), host,
    // bench, SHA-256, firmware path, presses, refusals, «Готово», boards
    // first pressed then, of them «Готово» at the first attempt, and at the
    // last.
    QString days;
    // Per local hour and bench, of the boards first pressed then: hour
    // (hours since 1970), host, bench, boards, «Готово» at the first
    // attempt, «Готово» at the last.
    QString hours;
    // Per cause of a press not «Готово»: whether it was a refusal (1) or a
    // failure (0), the cause (its first error message, else what it
    // showed), presses.
    QString causes;
    // Boards by their attempts: attempts, boards (numbered boards alone).
    QString attempts;
    // Per host, bench and firmware, of the presses «Готово»: host, bench,
    // SHA-256, firmware path, presses, median and 90th percentile of their
    // durations (nearest rank), in milliseconds.
    QString times;
    // The numbered boards that never reached «Готово»: series, number,
    // label, attempts, last attempt, last outcome, its host and bench.
    QString undone;
};

// An expression of `column` (milliseconds since 1970, UTC) that adds the
// local time zone's offset from UTC in force at it, for times between
// `fromMs` and `untilMs`: one step per change of offset (summer time)
// between them, so that hours and days are local, the same in both
// databases, and the program converts no time of a row itself.
QString localTimeExpression(const QString &column, qint64 fromMs, qint64 untilMs);

// `where` narrows the presses, a condition on table `p`; `local` gives the
// local time of a column of `p` (see localTimeExpression). Every time the
// statements give is local, in milliseconds since 1970.
LineStatements lineStatements(int version, const QString &where, const std::function<QString(const QString &)> &local);

} // namespace morvelt
