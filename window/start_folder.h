#pragma once

#include <QString>

class QWidget;

namespace morvelt {

// The folder that Morvelt starts in (command_line.h says how it is given).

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
