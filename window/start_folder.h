#pragma once

#include <QString>

class QCommandLineParser;
class QWidget;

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

// The folder to start in for a FILE-OR-FOLDER argument, or why it is
// refused: it does not exist, or it is a file of another name than the
// launch file's (another firmware must never be flashed in its place).
struct StartFolder
{
    QString folder;
    QString error;

    bool ok() const { return error.isEmpty(); }
};
StartFolder startFolderFor(const QString &argument);

// Asks for the firmware folder with the platform's folder chooser, starting
// at the folder chosen last; a folder without a launch file is refused with
// a message and the chooser opens again. Returns the folder, remembered for
// next time, or an empty string when the user cancels.
QString askForFirmwareFolder();

} // namespace morvelt
