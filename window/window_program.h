#pragma once

namespace morvelt {

// Morvelt with its window: reads the command line, opens the journal and
// the folder it asks for, shows the window and runs until it closes;
// returns the exit status. Built as a module of its own, which the program
// loads only for a window: reading the journal back on a terminal starts
// without the window system's libraries.
int runWindowProgram(int &argc, char *argv[]);

} // namespace morvelt

// The module's entry, by this name.
#define MORVELT_WINDOW_ENTRY "morveltRunWindowProgram"
// What the module says of its build, by this name: the build's id
// (MORVELT_BUILD_ID), which the program's own must match.
#define MORVELT_WINDOW_BUILD "morveltWindowBuild"
