#include "programming_cycle.h"

#include "board_placeholder.h"
#include "launch_file.h"
#include "transcript.h"

#include <QDateTime>
#include <QDir>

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
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, &ProgrammingCycle::look);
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
    if (m_phase != Phase::Idle)
        return false;
    m_started = QDateTime::currentDateTimeUtc();
    m_folder = QDir::currentPath();
    m_commandLine.clear();
    m_board = {};
    const LaunchFileLines launch = readLaunchLines();
    if (!launch.ok()) {
        refusePress(launch.error);
        return false;
    }
    m_title = launch.lines.title;
    m_commandLine = launch.lines.commandLine;
    m_writtenLine = launch.lines.commandLine;
    const BoardPlaceholders places(m_commandLine);
    if (!places.error().isEmpty() || !places.asked())
        return beginRun(places.error());
    BoardNumberGrant grant;
    if (m_numbers)
        grant = m_numbers->takeBoardNumber(places.series(), HandOffMs);
    if (grant.result == BoardNumberGrant::Result::NotInTime) {
        // None at hand yet while the journal answers: the press waits for
        // one, a bounded time, and the window stays free meanwhile.
        waitIn(Phase::WaitingForNumber);
        return true;
    }
    return beginRun(fillBoardNumber(grant));
}

void ProgrammingCycle::waitIn(Phase phase)
{
    m_phase = phase;
    m_waitDeadline.setRemainingTime(WaitMs);
    m_look.start();
    m_window.showWaiting(true);
}

void ProgrammingCycle::stopWaiting()
{
    m_look.stop();
    m_window.showWaiting(false);
}

void ProgrammingCycle::look()
{
    if (m_phase == Phase::WaitingForNumber)
        lookForBoardNumber();
    else if (m_phase == Phase::WaitingForMark)
        lookForMark();
    else
        m_look.stop();
}

void ProgrammingCycle::lookForBoardNumber()
{
    const BoardNumberGrant grant =
        m_numbers ? m_numbers->takeBoardNumber(BoardPlaceholders(m_commandLine).series(), 0) : BoardNumberGrant{};
    if (grant.result == BoardNumberGrant::Result::NotInTime && !m_waitDeadline.hasExpired())
        return;
    stopWaiting();
    m_phase = Phase::Reporting;
    if (!beginRun(fillBoardNumber(grant))) {
        m_phase = Phase::Idle;
        emit finished();
    }
}

bool ProgrammingCycle::beginRun(QString refusal)
{
    // On record before anything runs; a press whose record cannot be begun
    // in time does not run at all.
    if (refusal.isEmpty() && m_observer) {
        const PressMark mark =
            m_observer->pressStarted({m_started, m_folder, m_title, m_commandLine, m_board, m_writtenLine}, HandOffMs);
        if (mark.state == PressMark::State::NotYet) {
            // A record slow to commit (a long launch file, large firmware
            // to hash, a busy disk, another Morvelt holding the spool): the
            // press waits for it as for its number, the window free.
            waitIn(Phase::WaitingForMark);
            return true;
        }
        refusal = mark.refusal;
    }
    return runOrRefuse(refusal);
}

void ProgrammingCycle::lookForMark()
{
    const PressMark mark = m_observer->lookAtMark();
    if (mark.state == PressMark::State::NotYet && !m_waitDeadline.hasExpired())
        return;
    stopWaiting();
    m_phase = Phase::Reporting;
    // Past its bound the press gives up, refused: nothing has run; a mark
    // committed later is replaced by the refusal's record.
    const QString refusal = mark.state == PressMark::State::NotYet ? m_observer->giveUpMark() : mark.refusal;
    if (!runOrRefuse(refusal)) {
        m_phase = Phase::Idle;
        emit finished();
    }
}

bool ProgrammingCycle::runOrRefuse(const QString &refusal)
{
    if (!refusal.isEmpty()) {
        m_numberFiles.clear();
        refusePress(refusal);
        m_commandLine.clear();
        m_board = {};
        return false;
    }
    m_phase = Phase::Running;
    if (m_board.given())
        m_window.showBoardNumber(m_board.label, m_board.attempt);
    // From the press on, the box shows this run only.
    m_window.updateTranscript(m_live.begin(m_commandLine));
    runCommandLine();
    return true;
}

QString ProgrammingCycle::fillBoardNumber(const BoardNumberGrant &grant)
{
    const BoardPlaceholders places(m_commandLine);
    if (grant.result != BoardNumberGrant::Result::Given)
        return boardNumberRefusal(grant, places.series());
    // Spent from here on, whatever becomes of the press: it is on its record.
    m_board = {places.series(), grant.number, QString::number(grant.number), grant.attempt};
    QString refusal;
    QByteArray filled;
    if (!places.fill(grant.number, &filled, &m_board.label, &refusal, &m_numberFiles))
        return refusal;
    m_commandLine = filled;
    return {};
}

void ProgrammingCycle::refusePress(const QString &why)
{
    if (m_observer) {
        PressReport report = reportOf({});
        report.launchFileError = why;
        m_observer->pressEnded(report);
    }
    m_window.showErrorReport(why);
}

PressReport ProgrammingCycle::reportOf(const QString &transcript) const
{
    PressReport report;
    report.started = m_started;
    report.ended = QDateTime::currentDateTimeUtc();
    report.folder = m_folder;
    report.commandLine = m_commandLine;
    report.board = m_board;
    report.outputBytes = m_capturedOutput.totalBytes();
    report.transcript = transcript;
    return report;
}

void ProgrammingCycle::runCommandLine()
{
    m_capturedOutput.clear();
    m_judge.reset(m_commandLine);
    m_run.start(m_commandLine);
}

void ProgrammingCycle::onOutput(const QByteArray &bytes, int pieces)
{
    m_capturedOutput.append(bytes);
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
    if (m_live.next(m_capturedOutput, &update))
        m_window.updateTranscript(update);
}

void ProgrammingCycle::abort()
{
    m_run.abort();
}

void ProgrammingCycle::shutdown()
{
    const bool running = m_phase == Phase::Running;
    // A press that waits for its number took none, and ran nothing.
    if (m_phase == Phase::WaitingForNumber)
        stopWaiting();
    // One that waits for its mark ran nothing either, and runs nothing now:
    // it is on record as refused, as if its bound had run out (told to no
    // one), and that record replaces its mark should the mark still come.
    // Killed instead, a mark already committed stays, and the next start
    // ends it as `interrupted`: a press that may have run, to be safe.
    if (m_phase == Phase::WaitingForMark) {
        stopWaiting();
        if (m_observer) {
            PressReport report = reportOf({});
            report.launchFileError = m_observer->giveUpMark();
            m_observer->pressEnded(report);
        }
    }
    m_run.stopNow();
    m_frame.stop();
    m_pendingSteps = 0;
    // A run that Morvelt's closing ends is on record as aborted, with what
    // it wrote so far; no message shows.
    if (running && m_observer) {
        PressReport report =
            reportOf(Transcript{m_commandLine, m_capturedOutput.text(), abortedNote()}.text());
        report.end = {RunEnd::Status::Aborted, 0, {}};
        report.ran = true;
        m_observer->pressEnded(report);
    }
    m_numberFiles.clear();
    m_commandLine.clear();
    m_capturedOutput.clear();
    m_phase = Phase::Idle;
}

void ProgrammingCycle::onEnded(const RunEnd &end)
{
    // The transcript replaces the live view; the progress bar still counts
    // the last pieces before it goes back.
    m_frame.stop();
    showPendingSteps();
    m_phase = Phase::Reporting;
    emit runEnded();

    const CapturedText kept = m_capturedOutput.text();
    Transcript transcript{m_commandLine, kept, {}};
    if (end.status == RunEnd::Status::FailedToStart)
        transcript.note = startFailedNote(end.reason);
    else if (end.status == RunEnd::Status::Aborted)
        transcript.note = abortedNote();
    const QString text = transcript.text();
    m_window.replaceTranscript(text);

    m_window.resetProgress();
    const QList<OutcomeMessage> messages = m_judge.messages(end, kept);
    // On record before anything of it is shown.
    if (m_observer) {
        PressReport report = reportOf(text);
        report.end = end;
        report.ran = true;
        report.messages = messages;
        m_observer->pressEnded(report);
    }
    // Once its record has read them.
    m_numberFiles.clear();
    m_commandLine.clear();
    reportOutcome(messages);
}

void ProgrammingCycle::reportOutcome(const QList<OutcomeMessage> &messages)
{
    for (const OutcomeMessage &message : messages)
        m_window.showMessage(message);
    m_capturedOutput.clear();
    m_phase = Phase::Idle;
    emit finished();
}

} // namespace morvelt
