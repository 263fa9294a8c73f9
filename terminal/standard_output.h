#pragma once

namespace morvelt {

// Whether the standard output is a terminal (a console on Windows), where an
// answer shows its control characters as pictures; a file or a pipe gets
// the bytes as they are. One file per platform (standard_output_unix.cpp,
// standard_output_win.cpp).
bool standardOutputIsTerminal();

} // namespace morvelt
