#include "captured_run.h"

#include "text_decoding.h"

#include <fcntl.h>
#include <unistd.h>

namespace morvelt {

CapturedRun::CapturedRun(QObject *parent)
    : QObject(parent)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setInputChannelMode(QProcess::ForwardedInputChannel);
    // In the child, before it starts: a larger output pipe lets a verbose
    // programmer write on while we judge, with fewer wake-ups on both sides.
    // Where the system refuses, the pipe keeps its usual size.
    m_process.setChildProcessModifier([] { ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); });
    m_killTimer.setSingleShot(true);
    m_killTimer.setInterval(AbortGraceMs);

    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CapturedRun::readOutput);
    connect(&m_process, &QProcess::finished, this, &CapturedRun::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &CapturedRun::onError);
    connect(&m_killTimer, &QTimer::timeout, &m_process, &QProcess::kill);
}

CapturedRun::~CapturedRun()
{
    stopNow();
}

void CapturedRun::start(const QByteArray &commandLine)
{
    Q_ASSERT(!m_active);
    ++m_runId;
    m_active = true;
    m_aborted = false;
    m_silenced = false;

    const QString text = decodeLaunchText(commandLine);
    if (text.contains(QChar(u'\0'))) {
        // A NUL cannot be passed on; cutting the line there could run
        // something other than what was written.
        endLater({RunEnd::Status::FailedToStart, 0,
                  QStringLiteral("в командной строке есть нулевой байт")});
        return;
    }
    QStringList arguments = QProcess::splitCommand(text);
    if (arguments.isEmpty()) {
        endLater({RunEnd::Status::FailedToStart, 0, QStringLiteral("командная строка пуста")});
        return;
    }
    m_program = arguments.takeFirst();
    m_process.start(m_program, arguments, QIODevice::ReadOnly);
}

void CapturedRun::abort()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_aborted = true;
    m_process.terminate();
    m_killTimer.start();
}

void CapturedRun::stopNow()
{
    m_silenced = true;
    m_active = false;
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(AbortGraceMs)) {
        m_process.kill();
        m_process.waitForFinished(-1);
    }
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
        if (!m_silenced)
            emit output(bytes, pieces);
    }
}

void CapturedRun::onFinished(int exitCode, QProcess::ExitStatus status)
{
    m_killTimer.stop();
    readOutput();
    if (m_aborted)
        endLater({RunEnd::Status::Aborted, exitCode, {}});
    else if (status == QProcess::CrashExit)
        endLater({RunEnd::Status::Crashed, exitCode, {}});
    else
        endLater({RunEnd::Status::Exited, exitCode, {}});
}

void CapturedRun::onError(QProcess::ProcessError error)
{
    // Every other error still ends in finished().
    if (error != QProcess::FailedToStart)
        return;
    endLater({RunEnd::Status::FailedToStart, 0, m_program + QStringLiteral(": ")
                                                    + m_process.errorString()});
}

void CapturedRun::endLater(const RunEnd &end)
{
    // Delivered from the event loop, never from inside QProcess or start(),
    // so that the receiver may open dialogs or start the next run.
    QMetaObject::invokeMethod(
        this,
        [this, end, run = m_runId] {
            if (m_silenced || !m_active || run != m_runId)
                return;
            m_active = false;
            emit ended(end);
        },
        Qt::QueuedConnection);
}

} // namespace morvelt
