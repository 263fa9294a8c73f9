#include "captured_run.h"

#include "command_words.h"

namespace morvelt {

CapturedRun::CapturedRun(QObject *parent)
    : QObject(parent)
    , m_group(m_process)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setInputChannelMode(QProcess::ForwardedInputChannel);
    m_killTimer.setSingleShot(true);
    m_killTimer.setTimerType(Qt::PreciseTimer);
    m_endTimer.setSingleShot(true);
    m_endTimer.setInterval(0);

    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CapturedRun::readOutput);
    connect(&m_process, &QProcess::finished, this, &CapturedRun::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &CapturedRun::onError);
    connect(&m_killTimer, &QTimer::timeout, this, [this] { m_group.kill(); });
    connect(&m_endTimer, &QTimer::timeout, this, &CapturedRun::deliverEnd);
}

CapturedRun::~CapturedRun()
{
    stopNow();
}

void CapturedRun::start(const QByteArray &commandLine)
{
    Q_ASSERT(m_state == State::Idle);
    m_state = State::Running;

    if (commandLine.contains('\0')) {
        // A NUL cannot be passed on; cutting the line there could run
        // something other than what was written.
        endWith({RunEnd::Status::FailedToStart, 0, QStringLiteral("в командной строке есть нулевой байт")});
        return;
    }
    const QStringList words = commandWords(commandLine);
    if (words.isEmpty()) {
        endWith({RunEnd::Status::FailedToStart, 0, QStringLiteral("командная строка пуста")});
        return;
    }
    m_program = words.first();
    m_group.start(commandLine, words);
}

void CapturedRun::abort()
{
    if (m_state != State::Running || m_process.state() == QProcess::NotRunning)
        return;
    m_state = State::Aborting;
    m_group.askToEnd();
    m_killTimer.start(AbortGraceMs);
}

void CapturedRun::stopNow()
{
    const bool termSent = m_state == State::Aborting;
    const QDeadlineTimer killAt = termSent ? abortKillDeadline() : QDeadlineTimer(AbortGraceMs);
    m_state = State::Idle;
    m_endTimer.stop();
    m_killTimer.stop();
    if (m_process.state() != QProcess::NotRunning) {
        if (!termSent)
            m_group.askToEnd();
        if (!m_process.waitForFinished(int(qMax<qint64>(0, killAt.remainingTime())))) {
            m_group.kill();
            // A process that SIGKILL does not end at once (stuck in the
            // kernel) is not waited for longer than its group is.
            m_process.waitForFinished(ChildGroup::KillWaitMs);
        }
        m_group.leaveBehind(killAt, true);
    }
    m_group.finishLeftovers();
}

void CapturedRun::readOutput()
{
    // Taking all that is buffered hands over QProcess's own buffer, with no
    // copy; it is counted in pieces of PieceBytes.
    while (m_process.bytesAvailable() > 0) {
        const QByteArray bytes = m_process.read(m_process.bytesAvailable());
        if (bytes.isEmpty())
            break;
        const int pieces = int((bytes.size() + PieceBytes - 1) / PieceBytes);
        if (delivering())
            emit output(bytes, pieces);
    }
}

void CapturedRun::onFinished(int exitCode, QProcess::ExitStatus status)
{
    readOutput();
    if (!delivering())
        return; // inside stopNow(), which takes care of the group
    // The run ends with its direct child; what it left behind in its group
    // is ended too, on the abort's deadline if there was one.
    const bool aborted = m_state == State::Aborting;
    const QDeadlineTimer killAt = aborted ? abortKillDeadline() : QDeadlineTimer(AbortGraceMs);
    m_killTimer.stop();
    if (m_group.alive())
        m_group.leaveBehind(killAt, aborted);
    if (aborted)
        endWith({RunEnd::Status::Aborted, exitCode, {}});
    else if (status == QProcess::CrashExit)
        endWith({RunEnd::Status::Crashed, exitCode, {}});
    else
        endWith({RunEnd::Status::Exited, exitCode, {}});
}

void CapturedRun::onError(QProcess::ProcessError error)
{
    // Every other error still ends in finished().
    if (error != QProcess::FailedToStart || !delivering())
        return;
    endWith({RunEnd::Status::FailedToStart, 0, m_program + QStringLiteral(": ") + m_process.errorString()});
}

void CapturedRun::endWith(const RunEnd &end)
{
    // Delivered from the event loop, never from inside QProcess or start(),
    // so that the receiver may open dialogs or start the next run.
    m_end = end;
    m_state = State::Ending;
    m_endTimer.start();
}

void CapturedRun::deliverEnd()
{
    Q_ASSERT(m_state == State::Ending);
    m_state = State::Idle;
    // A copy: the receiver may start the next run.
    const RunEnd end = m_end;
    emit ended(end);
}

QDeadlineTimer CapturedRun::abortKillDeadline() const
{
    // The kill timer is precise; what is left of it is the deadline.
    return QDeadlineTimer(qMax(0, m_killTimer.remainingTime()), Qt::PreciseTimer);
}

} // namespace morvelt
