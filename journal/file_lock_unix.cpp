#include "file_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvelt {

bool FileLock::open(const QString &path)
{
    close();
    m_handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    return isOpen();
}

bool FileLock::tryLock(Mode mode)
{
    return isOpen() && ::flock(int(m_handle), (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

void FileLock::lock(Mode mode)
{
    if (isOpen())
        ::flock(int(m_handle), mode == Mode::Shared ? LOCK_SH : LOCK_EX);
}

void FileLock::close()
{
    if (isOpen())
        ::close(int(m_handle));
    m_handle = -1;
}

} // namespace morvelt
