#pragma once

#include <QString>

namespace morvelt {

// A lock on a whole file, held through its open handle: two opens conflict
// even within one process, and the system lets go of it when the process
// ends, however it ends. Never inherited by a run's child. Each platform has
// its own (file_lock_unix.cpp: flock; file_lock_win.cpp: LockFileEx).
class FileLock
{
public:
    enum class Mode { Shared, Alone };

    FileLock() = default;
    ~FileLock() { close(); }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Opens the file, made 0600 where it is missing.
    bool open(const QString &path);
    bool isOpen() const { return m_handle != -1; }
    // Takes the lock without waiting; false when another holds it so that
    // `mode` cannot be had. Taking the other mode changes the lock held.
    bool tryLock(Mode mode);
    // Takes the lock, waiting as long as another holds it.
    void lock(Mode mode);
    // Lets go of the lock and closes the file.
    void close();

private:
    qintptr m_handle = -1;
};

} // namespace morvelt
