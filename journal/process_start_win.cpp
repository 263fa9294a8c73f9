#include "process_start.h"

#include <windows.h>

namespace morvelt {

// The creation time of a live process, in 100 ns since 1601; a process that
// has ended has none, even while a handle keeps its number taken.
QByteArray processStartTime(qint64 pid)
{
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return {};
    QByteArray mark;
    FILETIME created{}, exited{}, kernel{}, user{};
    DWORD status = 0;
    if (::GetExitCodeProcess(process, &status) && status == STILL_ACTIVE
        && ::GetProcessTimes(process, &created, &exited, &kernel, &user))
        mark = QByteArray::number(quint64(created.dwHighDateTime) << 32 | created.dwLowDateTime);
    ::CloseHandle(process);
    return mark;
}

} // namespace morvelt
