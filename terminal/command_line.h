#pragma once

#include <QString>

class QCommandLineParser;

namespace morvelt {

// Morvelt reads avrdude.conf from the folder it runs in; its command line
// says which folder that is:
//
//   morvelt [--ask-folder] [FILE-OR-FOLDER]
//
// FILE-OR-FOLDER is a launch file or the folder that holds one; without it,
// the current folder, or, with --ask-folder (the desktop menu's start), a
// folder the user chooses.

// Morvelt's options and argument, with --help and --version.
void describeArguments(QCommandLineParser &parser);
// The option that asks for the folder when none is given.
QString askFolderOption();

// Whether the command line asks for --help or --version, which are
// answered before any window system is touched.
bool asksForHelpOrVersion(int argc, char **argv);

} // namespace morvelt
