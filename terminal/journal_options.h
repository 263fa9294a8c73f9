#pragma once

#include "journal/journal_target.h"

#include <QString>
#include <QStringList>

#include <optional>

class QCommandLineParser;

namespace morvelt {

// The journal's part of the command line:
//
//   morvelt --journal[=TARGET] [--ask-folder] [FILE-OR-FOLDER]
//   morvelt --report [--since=WHEN] [--until=WHEN] [--csv] [FOLDER]
//   morvelt --xlsx=FILE | --html=FILE [--target=PERCENT] [--since=WHEN] [--until=WHEN] [FOLDER]
//   morvelt --check
//   morvelt --transcript=ID-OR-BOARD [--series=NAME]
//   morvelt --board=NUMBER-OR-LABEL [--series=NAME]
//   morvelt --series[=NAME]
//   morvelt --new-series=NAME --from=FIRST --to=LAST [--block=N] [--failed=retry|spend]
//   morvelt --series=NAME --failed=retry|spend
//   morvelt --release=FOLDER [--order=NAME --quantity=N]
//   morvelt --releases
//   morvelt --close-release=FINGERPRINT-OR-ID
// each of the last ten with [--journal[=TARGET]].

// --journal alone, or --journal=TARGET; "--journal TARGET" is --journal and
// a FILE-OR-FOLDER. QCommandLineParser knows no option whose value may be
// left out, so these are taken out of the arguments before it sees them.
struct JournalOption
{
    bool on = false;
    QString target; // empty: the default journal
};
JournalOption takeJournalOption(QStringList *arguments);

// --series alone, or --series=NAME, taken out of the arguments in the same
// way; `given` counts them.
struct SeriesOption
{
    int given = 0;
    QString name;
};
SeriesOption takeSeriesOption(QStringList *arguments);

// The journal to keep: the one that --journal asks for, or else the one of
// the settings (journal_settings.h). False, and why, where that cannot be
// a journal, naming the settings file that named it; `target` stays empty
// where none is asked for.
bool chooseJournal(const JournalOption &given, std::optional<JournalTarget> *target, QString *error);

// The options of reading the journal back, for the help and the parser.
void describeJournalOptions(QCommandLineParser &parser);

// Whether the arguments read the journal back, which needs no display.
bool readsJournal(int argc, char **argv);

// Prints the report, a transcript, a board's presses or the series that the
// arguments ask for, or makes a series, in the journal chosen as for a
// start, or else the default one; returns the exit status. On a terminal,
// control characters are shown as pictures; into a file or a pipe, the
// bytes go as the journal holds them.
int readJournal(const QStringList &arguments);

} // namespace morvelt
