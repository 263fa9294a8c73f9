#include "file_lock.h"

#include <QDir>

#include <windows.h>

namespace morvelt {

namespace {

bool lockWhole(HANDLE file, FileLock::Mode mode, bool wait)
{
    OVERLAPPED from{};
    const DWORD flags = (mode == FileLock::Mode::Alone ? LOCKFILE_EXCLUSIVE_LOCK : 0)
        | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
    return ::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &from);
}

void unlockWhole(HANDLE file)
{
    OVERLAPPED from{};
    ::UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &from);
}

} // namespace

bool FileLock::open(const QString &path)
{
    close();
    // Not inheritable: a run's child never holds it.
    const QString name = QDir::toNativeSeparators(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        m_handle = qintptr(file);
    return isOpen();
}

bool FileLock::tryLock(Mode mode)
{
    if (!isOpen())
        return false;
    // Windows does not change a lock in place: the one held goes first.
    // Between the two, another may take it; the caller then hears false.
    unlockWhole(HANDLE(m_handle));
    return lockWhole(HANDLE(m_handle), mode, false);
}

void FileLock::lock(Mode mode)
{
    if (!isOpen())
        return;
    unlockWhole(HANDLE(m_handle));
    lockWhole(HANDLE(m_handle), mode, true);
}

void FileLock::close()
{
    if (isOpen())
        ::CloseHandle(HANDLE(m_handle));
    m_handle = -1;
}

} // namespace morvelt
