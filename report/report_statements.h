#pragma once

#include <QString>

namespace morvelt {

// The statements behind the text report of a PostgreSQL journal: the server
// groups the presses, so that a journal of a line's years is read as a few
// thousand rows instead of all of its own. (An SQLite journal is read in one
// pass, sqlite_report.h.) `where` narrows the presses, a condition on table
// `p`; each statement's rows begin with their group's key: folder, firmware
// SHA-256, host, bench and user.
struct ReportStatements
{
    // Per group: the first and last press, the presses that ran, those
    // «Готово», those aborted, those interrupted, those refused before
    // anything ran.
    QString groups;
    // Per group, each error message and each launch file's error of its
    // presses not «Готово», with whether they were refused (1) or ran (0),
    // and its count; `where` is used twice.
    QString errors;
    // Per group and series, each run of board numbers that follow one
    // another, of the presses that ran: its series, first and last number,
    // and the least and greatest label in it. Empty in a journal from before
    // board numbers.
    QString boards;
    // The same of the boards of the presses not «Готово».
    QString boardsNotDone;
};

ReportStatements reportStatements(int version, const QString &where);

// What a press that went well ended in, as the journal holds it.
QString doneText();

} // namespace morvelt
