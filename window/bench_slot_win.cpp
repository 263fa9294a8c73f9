#include "bench_slot.h"

#include <QDir>
#include <QStandardPaths>

#include <windows.h>

namespace morvelt {

namespace {

// Opens a lock file of the folder, creating it when `create`. Not
// inherited: a programmer the bench started, or anything it leaves running,
// never holds the number.
HANDLE openLockFile(const QString &folder, int number, bool create)
{
    const QString path = QDir::toNativeSeparators(folder + QStringLiteral("/bench-%1.lock").arg(number));
    return ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A lock on the whole file, held by its handle: two handles conflict even
// within one process, and a test for it takes no lock that stays.
bool lockWhole(HANDLE file, DWORD flags)
{
    OVERLAPPED from{};
    return ::LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from);
}

} // namespace

BenchSlot::BenchSlot(const QString &folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    m_path = folder;
    for (int number = 0; number < Count; ++number) {
        const HANDLE file = openLockFile(folder, number, true);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        if (lockWhole(file, LOCKFILE_EXCLUSIVE_LOCK)) {
            m_lock = qintptr(file);
            m_number = number;
            return;
        }
        const DWORD error = ::GetLastError();
        ::CloseHandle(file);
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return;
    }
}

BenchSlot::~BenchSlot()
{
    if (m_lock != -1)
        ::CloseHandle(HANDLE(m_lock));
}

bool BenchSlot::othersOpen() const
{
    if (m_path.isEmpty())
        return false;
    for (int number = 0; number < Count; ++number) {
        if (number == m_number)
            continue;
        const HANDLE file = openLockFile(m_path, number, false);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        // A shared lock is refused by the holder's exclusive one.
        const bool held = !lockWhole(file, 0);
        ::CloseHandle(file); // which lets go of a lock it got
        if (held)
            return true;
    }
    return false;
}

QString BenchSlot::defaultFolder()
{
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return local.isEmpty() ? QString() : local + QStringLiteral("/morvelt/benches");
}

} // namespace morvelt
