#include "bench_slot.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

namespace {

QByteArray lockFileName(int number)
{
    return "bench-" + QByteArray::number(number) + ".lock";
}

// A lock on the whole file, held by the open file rather than by the
// process: two opens conflict even within one process, and a test for it
// takes no lock of its own.
struct flock wholeFile(short type)
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

} // namespace

BenchSlot::BenchSlot(const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return;
    m_folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folder < 0)
        return;
    for (int number = 0; number < Count; ++number) {
        // Close-on-exec: a programmer the bench started, or anything that
        // programmer leaves running, never holds the number.
        const int file = ::openat(int(m_folder), lockFileName(number).constData(),
                                  O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file < 0)
            continue;
        struct flock lock = wholeFile(F_WRLCK);
        if (::fcntl(file, F_OFD_SETLK, &lock) == 0) {
            m_lock = file;
            m_number = number;
            return;
        }
        const int error = errno;
        ::close(file);
        if (error != EAGAIN && error != EACCES)
            return;
    }
}

BenchSlot::~BenchSlot()
{
    if (m_lock >= 0)
        ::close(int(m_lock));
    if (m_folder >= 0)
        ::close(int(m_folder));
}

bool BenchSlot::othersOpen() const
{
    if (m_folder < 0)
        return false;
    for (int number = 0; number < Count; ++number) {
        if (number == m_number)
            continue;
        const int file = ::openat(int(m_folder), lockFileName(number).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0)
            continue;
        // A read lock would be refused by the holder's write lock.
        struct flock lock = wholeFile(F_RDLCK);
        const bool held = ::fcntl(file, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(file);
        if (held)
            return true;
    }
    return false;
}

QString BenchSlot::defaultFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/morvelt");
}

} // namespace morvelt
