#pragma once

#include <QString>

namespace morvelt {

// Which of the Morvelt windows open on this PC (one per bench) this one
// is: a number, the lowest free one when it started, kept for the process's
// life. Each number is a lock on a file `bench-N.lock` in a folder of the
// user's own (an open file's lock on Linux, LockFileEx on Windows); the
// system lets go of it when the process ends, however it
// ends, so a bench killed outright never keeps its number. Nothing waits:
// the lock is taken once, without blocking, and asking whether other
// benches are open takes none.
class BenchSlot
{
public:
    // Claims the lowest free number in `folder` (made 0700 when missing).
    // Where the folder cannot be used or every number is taken, the bench
    // has none (-1).
    explicit BenchSlot(const QString &folder = defaultFolder());
    ~BenchSlot();
    BenchSlot(const BenchSlot &) = delete;
    BenchSlot &operator=(const BenchSlot &) = delete;

    // The bench's number, from 0; -1 when it has none.
    int number() const { return m_number; }
    // Whether another Morvelt window holds a number in the same folder now.
    bool othersOpen() const;

    // `morvelt` in the user's runtime folder ($XDG_RUNTIME_DIR); on
    // Windows `morvelt/benches` in the user's local AppData.
    static QString defaultFolder();

    // How many benches get a number of their own.
    static constexpr int Count = 32;

private:
    // Each platform's own (bench_slot_unix.cpp, bench_slot_win.cpp).
    qintptr m_folder = -1; // the folder, open (Linux)
    qintptr m_lock = -1;   // the lock file of the number held
    QString m_path;        // the folder (Windows)
    int m_number = -1;
};

} // namespace morvelt
