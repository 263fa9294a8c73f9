#pragma once

#include <QString>
#include <QStringList>

namespace morvelt {

// What Morvelt's program needs of its platform before Qt starts, one file
// per platform (program_platform_unix.cpp, program_platform_win.cpp).

// The folder of the running program, absolute; empty where it cannot be
// told.
QString runningProgramFolder();

// Tells a refusal on the desktop too, where Morvelt was not started from a
// terminal (which reads it on stderr).
void tellOnDesktop(const QString &text);

// Readies the standard output for an answer on the terminal (--help,
// --version, a report): bytes go out exactly as written, to the file or
// pipe it is, else to the terminal that started Morvelt.
void prepareTerminalAnswer();

} // namespace morvelt
