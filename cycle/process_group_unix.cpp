#include "process_group_unix.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace morvelt {

namespace {

constexpr int PollMs = 10;

// The state letter and the process group of /proc/PID/stat, whose second
// field (the name) may itself hold blanks and parentheses.
bool readStat(const QString &pid, char *state, qint64 *group)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.read(1024);
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // ") S ppid pgrp ..."
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    if (fields.size() < 3 || fields.at(0).isEmpty())
        return false;
    *state = fields.at(0).at(0);
    bool ok = false;
    *group = fields.at(2).toLongLong(&ok);
    return ok;
}

} // namespace

void prepareChild(pid_t parent)
{
    // The handlers were copied with the process; they would write to
    // Morvelt's own pipe. The program's start resets them too, but a signal
    // may come before it.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (signal != SIGKILL && signal != SIGSTOP && ::sigaction(signal, nullptr, &action) == 0
            && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction(signal, &action, nullptr);
        }
    }
    // A session of its own: one group to stop, and out of reach of the job
    // control of a terminal that started us.
    ::setsid();
    // Should we die, the child hears of it; unless we already have.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent)
        ::raise(SIGTERM);
}

bool signalProcessGroup(qint64 group, int signal)
{
    if (group <= 0)
        return false;
    if (::kill(-pid_t(group), signal) == 0)
        return true;
    // The child may not have made its group yet.
    return errno == ESRCH && ::kill(pid_t(group), signal) == 0;
}

bool processGroupAlive(qint64 group)
{
    if (group <= 0)
        return false;
    if (::kill(-pid_t(group), 0) != 0)
        return errno == EPERM; // alive, though no longer ours to signal
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.front().isDigit())
            continue;
        char state = 0;
        qint64 itsGroup = 0;
        if (readStat(pid, &state, &itsGroup) && itsGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

GroupStopper::GroupStopper(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &GroupStopper::killDue);
}

void GroupStopper::stop(qint64 group, QDeadlineTimer killAt, bool termSent)
{
    if (!termSent)
        signalProcessGroup(group, SIGTERM);
    m_groups.append({group, killAt});
    schedule();
}

void GroupStopper::killDue()
{
    for (qsizetype i = m_groups.size() - 1; i >= 0; --i) {
        const Group &group = m_groups.at(i);
        if (!group.killAt.hasExpired())
            continue;
        if (processGroupAlive(group.id))
            signalProcessGroup(group.id, SIGKILL);
        m_groups.removeAt(i);
    }
    schedule();
}

void GroupStopper::schedule()
{
    if (m_groups.isEmpty()) {
        m_timer.stop();
        return;
    }
    QDeadlineTimer first = m_groups.first().killAt;
    for (const Group &group : std::as_const(m_groups))
        first = qMin(first, group.killAt);
    m_timer.start(int(qMax<qint64>(0, first.remainingTime())));
}

void GroupStopper::finishNow()
{
    // Killed processes take a moment to go; one stuck in the kernel (a
    // USB transfer that never returns) is not waited for beyond this.
    qint64 lastKill = 0;
    for (const Group &group : std::as_const(m_groups))
        lastKill = qMax(lastKill, group.killAt.remainingTime());
    const QDeadlineTimer giveUp(lastKill + KillWaitMs);
    while (!m_groups.isEmpty() && !giveUp.hasExpired()) {
        m_groups.removeIf([](const Group &group) { return !processGroupAlive(group.id); });
        for (Group &group : m_groups) {
            if (group.killAt.hasExpired() && !group.killed) {
                signalProcessGroup(group.id, SIGKILL);
                group.killed = true;
            }
        }
        if (!m_groups.isEmpty())
            QThread::msleep(PollMs);
    }
    m_groups.clear();
    m_timer.stop();
}
} // namespace morvelt
