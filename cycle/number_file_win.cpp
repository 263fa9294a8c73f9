#include "number_file.h"

#include <windows.h>

namespace morvelt {

bool processIsRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        // Denied: it runs, as another user.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A handle that someone keeps holds the number of a process that has
    // ended.
    DWORD status = 0;
    const bool running = ::GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

} // namespace morvelt
