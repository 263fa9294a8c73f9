#pragma once

#include <QString>

namespace morvelt {

// The name of the user Morvelt runs as, for the journal's records. Each
// platform has its own (user_name_unix.cpp, user_name_win.cpp).
QString userName();

} // namespace morvelt
