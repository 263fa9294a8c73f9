#pragma once

#include <QByteArray>

namespace morvelt {

// When the process `pid` started, as a mark that tells it from a later
// process of the same number; empty when there is no such process. Each
// platform has its own (process_start_unix.cpp: /proc; process_start_win.cpp:
// the process itself).
QByteArray processStartTime(qint64 pid);

} // namespace morvelt
