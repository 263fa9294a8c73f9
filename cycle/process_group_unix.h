#pragma once

#include "child_group.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QTimer>

#include <sys/types.h>

namespace morvelt {

// A run's child starts a session of its own, so that it and everything it
// starts (a wrapper's programmer, a make's avrdude) form one process group
// whose id is the child's process id. These reach the whole group.

// Sends `signal` to every process of the group; where the group does not
// exist (yet), to the process `group` alone. Returns whether anything got it.
bool signalProcessGroup(qint64 group, int signal);

// In a run's child, after the fork and before the program starts: a session
// of its own, the signals that Morvelt catches back at their defaults (a
// handler of Morvelt's must never run in the child), and the child ended
// should `parent` be gone already. Only async-signal-safe calls.
void prepareChild(pid_t parent);

// Whether a process of the group is still alive. Zombies, which only wait
// for their parent to collect them, do not count.
bool processGroupAlive(qint64 group);

// Ends process groups that outlive a run: each has had SIGTERM and gets
// SIGKILL at its deadline unless nothing of it is alive by then.
class GroupStopper : public QObject
{
public:
    explicit GroupStopper(QObject *parent = nullptr);

    // How long a process is waited for after SIGKILL.
    static constexpr int KillWaitMs = ChildGroup::KillWaitMs;

    // Takes the group on; sends SIGTERM now unless `termSent`.
    void stop(qint64 group, QDeadlineTimer killAt, bool termSent);
    // Waits until nothing of any group is left, killing each at its
    // deadline (for leaving the program). A process that SIGKILL does not
    // end within a second of the last deadline is not waited for.
    void finishNow();

private:
    struct Group
    {
        qint64 id;
        QDeadlineTimer killAt;
        bool killed = false;
    };

    void killDue();
    void schedule();

    QList<Group> m_groups;
    QTimer m_timer;
};

} // namespace morvelt
