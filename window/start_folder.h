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
// refused: it does not exist, it is a file of another name than the launch
// file's (another firmware must never be flashed in its place), or it is a
// folder without a launch file.
struct StartFolder
{
    enum class Refusal { None, Missing, NotALaunchFile, NoLaunchFile };

    QString folder; // absolute; for NoLaunchFile the folder given
    Refusal refusal = Refusal::None;
    QString argument;

    bool ok() const { return refusal == Refusal::None; }
    // Why, for a terminal.
    QString error() const;
    // Why, for a message box, with what to do next.
    QString message() const;
};
StartFolder startFolderFor(const QString &argument);

// Asks for the firmware folder with the platform's chooser, which shows the
// files too, starting at the folder chosen last. A choice without a launch
// file is refused with a message and the chooser opens again. After a
// refused start (from the desktop menu), that refusal is shown first and the
// chooser starts in its folder, where it has one. Returns the folder,
// remembered for next time, or an empty string when the user cancels.
QString askForFirmwareFolder(const StartFolder &refused = {});

} // namespace morvelt
