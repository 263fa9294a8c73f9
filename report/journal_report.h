#pragma once

#include "journal/journal_database.h"
#include "journal/journal_target.h"
#include "report/local_time.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>

namespace morvelt {

// Reading the journal back, for a terminal.

// What --report and --csv read.
struct ReportRequest
{
    enum class Form {
        Text,        // per group, for a person
        Csv,         // RFC 4180: UTF-8, commas, UTC times; for scripts
    };
    Form form = Form::Text;
    std::optional<qint64> fromMs;  // presses started at or after it
    std::optional<qint64> untilMs; // presses started before it
    QString folder;                // absolute; empty: every folder
    QString spoolPath;             // this PC's spool, whose records the text report counts
};

// The text report: one group per folder, firmware SHA-256, host, bench and
// user, in the order of their first presses; each with its first and last
// press, its presses, how many ended in «Готово», each error message with
// its count, its boards and those of them not «Готово»; then how many
// records of this PC wait in its spool. The CSV forms: one row a press, in
// the order pressed, with a header row.
bool journalReport(const JournalTarget &target, const ReportRequest &request, QByteArray *out, QString *error);

// The same as before there were forms and bounds: the text report, or with
// `csv` the CSV for scripts; from the local day `since` on.
bool journalReport(const JournalTarget &target, std::optional<QDate> since, bool csv, QByteArray *out,
                   QString *error);

// How many records wait in the spool file at `path`, read without its lock
// and without a write; 0 where there is no file. -1, and why, where it
// cannot be read.
int spoolWaiting(const QString &path, QString *error);

// The transcript, exactly as the box showed it, of the one press that
// `which` names: a unique start of its id, or a board number or label
// (narrowed to `series` where one is given). Where it fits several presses,
// none is printed: `error` lists them, time, id, board and outcome, to be
// named by id.
bool journalTranscript(const JournalTarget &target, const QString &which, const QString &series, QByteArray *out,
                       QString *error);

// The transcript of the press with that id (or that names it alone).
bool journalTranscript(const JournalTarget &target, const QString &id, QByteArray *out, QString *error);

// Every press that carried the board number (or label) `board`, of
// `series` where one is given, oldest first: time, series, label, bench,
// firmware, outcome, id. Found through the index presses_board.
bool journalBoard(const JournalTarget &target, const QString &board, const QString &series, QByteArray *out,
                  QString *error);

// A board number or label as given: the number, and the label where one is
// given in full (not digits alone). Empty where it names none.
struct BoardQuery
{
    qint64 number = -1;
    QString label;
};
std::optional<BoardQuery> parseBoardQuery(const QString &text);

// The statement that finds a board's presses in a journal of `version`
// (tests check its plan).
QString journalBoardStatement(bool withLabel, bool withSeries, int version = journalSchemaVersion());

// The CSV's columns, in order, of both forms.
QStringList journalCsvColumns();

} // namespace morvelt
