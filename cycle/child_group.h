#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace morvelt {

// A run's child and everything it starts, as one group that every stop
// reaches. Each platform has its own (child_group_unix.cpp,
// child_group_win.cpp):
//
//  - Linux: the child leads a process group of a session of its own; asking
//    the group to end sends it SIGTERM, killing it sends SIGKILL. Should
//    Morvelt die, the kernel sends the direct child SIGTERM.
//  - Windows: the child runs in a Job Object of its run, which it cannot
//    leave and which ends with the last handle to it, so Morvelt's own
//    death ends it too. A console program hears no request to end from a
//    window, so asking the group to end ends the job at once.
class ChildGroup
{
public:
    // Prepares how `process` starts its children; `process` outlives this.
    explicit ChildGroup(QProcess &process);
    ~ChildGroup();
    ChildGroup(const ChildGroup &) = delete;
    ChildGroup &operator=(const ChildGroup &) = delete;

    // Starts a run's child: `commandLine` as the launch file gives it (no
    // NUL, not blank), `words` the same line split (commandWords). On Linux
    // the first word is the program and the rest its arguments; on Windows
    // the line itself goes to the process start, exactly as written.
    void start(const QByteArray &commandLine, const QStringList &words);
    // Asks the whole group to end.
    void askToEnd();
    // Ends the whole group.
    void kill();
    // Whether anything of the group is still alive.
    bool alive() const;
    // The child has ended while more of its group lives on: that is asked to
    // end now unless `asked` already, and killed at `killAt`. A new run may
    // start meanwhile.
    void leaveBehind(QDeadlineTimer killAt, bool asked);
    // Ends whatever was left behind, waiting for it (for leaving the
    // program).
    void finishLeftovers();

    // How long a process is waited for after it is killed.
    static constexpr int KillWaitMs = 1000;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace morvelt
