#include "lock_file.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvelt {

bool LockFile::open(const QString &path)
{
    close();
    m_handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    return isOpen();
}

bool LockFile::tryLock(Mode mode)
{
    return isOpen() && ::flock(int(m_handle), (mode == Mode::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

void LockFile::lock(Mode mode)
{
    if (isOpen())
        ::flock(int(m_handle), mode == Mode::Shared ? LOCK_SH : LOCK_EX);
}

void LockFile::close()
{
    if (isOpen())
        ::close(int(m_handle));
    m_handle = -1;
}

} // namespace morvelt
