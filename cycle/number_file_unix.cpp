#include "number_file.h"

#include <cerrno>
#include <csignal>

namespace morvelt {

bool processIsRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    // EPERM: it runs, as another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace morvelt
