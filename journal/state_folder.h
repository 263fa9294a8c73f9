#pragma once

#include <QString>

namespace morvelt {

// The user's own folder for state that outlives a start (the spool): on
// Linux $XDG_STATE_HOME, else ~/.local/state; on Windows the user's local
// AppData. Each platform has its own (state_folder_unix.cpp,
// state_folder_win.cpp).
QString userStateFolder();

} // namespace morvelt
