#include "child_group.h"

#include "process_group_unix.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace morvelt {

struct ChildGroup::Private
{
    explicit Private(QProcess &process)
        : process(process)
    {
    }

    QProcess &process;
    qint64 group = 0; // the child's process id, once it runs
    GroupStopper leftovers; // groups whose leader has ended before them
};

ChildGroup::ChildGroup(QProcess &process)
    : d(new Private(process))
{
    // In the child, before it runs the program.
    process.setChildProcessModifier([parent = ::getpid()] {
        prepareChild(parent);
        // A larger output pipe lets a verbose programmer write on while we
        // judge, with fewer wake-ups on both sides. Where the system
        // refuses, the pipe keeps its usual size.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    });
}

ChildGroup::~ChildGroup() = default;

void ChildGroup::start(const QByteArray &, const QStringList &words)
{
    d->process.start(words.first(), words.mid(1), QIODevice::ReadOnly);
    d->group = d->process.processId();
}

void ChildGroup::askToEnd()
{
    signalProcessGroup(d->group, SIGTERM);
}

void ChildGroup::kill()
{
    signalProcessGroup(d->group, SIGKILL);
}

bool ChildGroup::alive() const
{
    return processGroupAlive(d->group);
}

void ChildGroup::leaveBehind(QDeadlineTimer killAt, bool asked)
{
    d->leftovers.stop(d->group, killAt, asked);
}

void ChildGroup::finishLeftovers()
{
    d->leftovers.finishNow();
}

} // namespace morvelt
