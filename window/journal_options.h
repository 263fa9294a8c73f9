#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace morvelt {

// The journal's part of the command line:
//
//   morvelt --journal[=TARGET] [--ask-folder] [FILE-OR-FOLDER]
//   morvelt --report [--journal[=TARGET]] [--since=YYYY-MM-DD] [--csv]
//   morvelt --transcript=ID [--journal[=TARGET]]

// --journal alone, or --journal=TARGET; "--journal TARGET" is --journal and
// a FILE-OR-FOLDER. QCommandLineParser knows no option whose value may be
// left out, so these are taken out of the arguments before it sees them.
struct JournalOption
{
    bool on = false;
    QString target; // empty: the default journal
};
JournalOption takeJournalOption(QStringList *arguments);

// The options of reading the journal back, for the help and the parser.
void describeJournalOptions(QCommandLineParser &parser);

// Whether the arguments read the journal back, which needs no display.
bool readsJournal(int argc, char **argv);

// Prints the report or a transcript that the arguments ask for; returns the
// exit status.
int readJournal(const QStringList &arguments);

} // namespace morvelt
