#include "programming_cycle.h"

#include "launch_file.h"
#include "transcript.h"

namespace morvelt {

ProgrammingCycle::ProgrammingCycle(CycleWindow &window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    connect(&m_run, &CapturedRun::output, this, &ProgrammingCycle::onOutput);
    connect(&m_run, &CapturedRun::ended, this, &ProgrammingCycle::onEnded);
    m_frame.setSingleShot(true);
    m_frame.setInterval(FrameMs);
    connect(&m_frame, &QTimer::timeout, this, &ProgrammingCycle::showFrame);
}

QString ProgrammingCycle::startFailedNote(const QString &reason)
{
    return QStringLiteral("Не удалось запустить команду: ") + reason;
}

QString ProgrammingCycle::abortedNote()
{
    return QStringLiteral("Программирование прервано.");
}

bool ProgrammingCycle::start()
{
    if (m_running)
        return false;
    const LaunchFileValue line = ReadCommandLine();
    if (!line.ok()) {
        m_window.showErrorReport(line.error);
        return false;
    }
    m_running = true;
    CommandLine = line.value;
    // From the press on, the box shows this run only.
    m_window.updateTranscript(m_live.begin(CommandLine));
    RunCommandLine();
    return true;
}

void ProgrammingCycle::RunCommandLine()
{
    CapturedOutput.clear();
    m_judge.reset();
    m_end.reset();
    m_run.start(CommandLine);
}

void ProgrammingCycle::onOutput(const QByteArray &bytes, int pieces)
{
    CapturedOutput.append(bytes);
    m_judge.feed(bytes);
    m_pendingSteps += pieces;
    if (!m_frame.isActive())
        m_frame.start();
}

void ProgrammingCycle::showPendingSteps()
{
    if (m_pendingSteps > 0) {
        m_window.stepProgress(m_pendingSteps);
        m_pendingSteps = 0;
    }
}

void ProgrammingCycle::showFrame()
{
    showPendingSteps();
    TranscriptUpdate update;
    if (m_live.next(CapturedOutput, &update))
        m_window.updateTranscript(update);
}

void ProgrammingCycle::abort()
{
    m_run.abort();
}

void ProgrammingCycle::holdCompletion()
{
    ++m_holds;
}

void ProgrammingCycle::releaseCompletion()
{
    Q_ASSERT(m_holds > 0);
    if (--m_holds == 0 && m_end)
        showResult();
}

void ProgrammingCycle::shutdown()
{
    m_run.stopNow();
    m_frame.stop();
    m_pendingSteps = 0;
    m_end.reset();
    CommandLine.clear();
    CapturedOutput.clear();
    m_running = false;
}

void ProgrammingCycle::onEnded(const RunEnd &end)
{
    // The transcript replaces the live view; the progress bar still counts
    // the last pieces before it goes back.
    m_frame.stop();
    showPendingSteps();
    m_end = end;
    emit runEnded();
    if (m_holds == 0)
        showResult();
}

void ProgrammingCycle::showResult()
{
    const RunEnd end = *m_end;
    m_end.reset();

    Transcript transcript{CommandLine, CapturedOutput.text(), {}};
    if (end.status == RunEnd::Status::FailedToStart)
        transcript.note = startFailedNote(end.reason);
    else if (end.status == RunEnd::Status::Aborted)
        transcript.note = abortedNote();
    m_window.replaceTranscript(transcript.text());

    CommandLine.clear();
    m_window.resetProgress();
    ReportOutcome(end);
}

void ProgrammingCycle::ReportOutcome(const RunEnd &end)
{
    const QList<OutcomeMessage> messages = m_judge.messages(end);
    for (const OutcomeMessage &message : messages)
        m_window.showMessage(message);
    CapturedOutput.clear();
    m_running = false;
    emit finished();
}

} // namespace morvelt
