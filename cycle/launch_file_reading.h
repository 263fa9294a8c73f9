#pragma once

#include "launch_file.h"

#include <QString>

namespace morvelt {

// Opens the launch file in the current folder for reading (others may read
// it meanwhile, where the platform lets writers be kept out), feeds its bytes
// to `reader`, unchanged, until it has what it wants, and closes it. Returns
// the error text ("File not found", ...), or an empty string. Each platform
// has its own (launch_file_unix.cpp, launch_file_win.cpp).
QString readLaunchFile(LaunchTextReader &reader);

} // namespace morvelt
