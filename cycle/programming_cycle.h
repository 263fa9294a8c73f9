#pragma once

#include "board_number_source.h"
#include "captured_run.h"
#include "cycle_window.h"
#include "live_transcript.h"
#include "number_file.h"
#include "outcome_table.h"
#include "output_capture.h"
#include "press_observer.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

namespace morvelt {

// One press of the programming button, start to end: read the command line
// from the launch file, run it with its output captured (shown live, a frame
// at a time), show the transcript, reset the progress bar and report the
// outcome.
class ProgrammingCycle : public QObject
{
    Q_OBJECT

public:
    explicit ProgrammingCycle(CycleWindow &window, QObject *parent = nullptr);

    // Hears of every press from now on; null for none. Set between presses.
    void setObserver(PressObserver *observer) { m_observer = observer; }
    // Gives the board numbers that a launch file asks for; without one, a
    // press that asks for a number is refused.
    void setBoardNumbers(BoardNumberSource *numbers) { m_numbers = numbers; }

    // Starts a cycle. Returns false, doing nothing, while one is under way;
    // returns false after the error report when the launch file cannot be read.
    bool start();
    // From a successful start() until its last message is closed.
    bool isRunning() const { return m_phase != Phase::Idle; }
    // The command line has not ended yet.
    bool isChildRunning() const { return m_run.isActive(); }
    // An abort has been asked for and the child has not ended yet.
    bool isAborting() const { return m_run.state() == CapturedRun::State::Aborting; }
    // Ends the child; the cycle goes on with the output so far, an aborted
    // note and an error outcome.
    void abort();
    // Ends a running child at once, showing nothing (the program is
    // closing); the observer hears of the run as aborted. A press that
    // waits for its board number or its mark ran nothing, and runs
    // nothing now.
    void shutdown();

    const QByteArray &commandLine() const { return m_commandLine; }
    const OutputCapture &capturedOutput() const { return m_capturedOutput; }
    qint64 childProcessId() const { return m_run.processId(); }

    static QString startFailedNote(const QString &reason);
    static QString abortedNote();

    // How often the window hears of output while a run goes on.
    static constexpr int FrameMs = 16;
    // A press that finds no board number at hand waits for one while the
    // journal answers, and then for its mark to be committed: each the
    // first moment on the window's thread (HandOffMs), then looking every
    // LookMs, the window free and the bar pulsing, WaitMs at most.
    static constexpr int HandOffMs = 300;
    static constexpr int LookMs = 50;
    static constexpr int WaitMs = 10000;

signals:
    // The child has ended; the transcript and the outcome follow at once.
    void runEnded();
    // The last message of a cycle was closed.
    void finished();

private:
    enum class Phase {
        Idle,             // no cycle
        WaitingForNumber, // nothing runs yet
        WaitingForMark,   // its board number taken; nothing runs yet
        Running,          // the command line runs
        Reporting,        // the transcript is shown; the outcome messages are
    };

    // Starts the run of the command line, its output captured.
    void runCommandLine();
    void onOutput(const QByteArray &bytes, int pieces);
    void showPendingSteps();
    void showFrame();
    void onEnded(const RunEnd &end);
    // Shows the outcome messages of the finished run, in order, each once the one before it is closed.
    void reportOutcome(const QList<OutcomeMessage> &messages);
    // The press so far, for the observer.
    PressReport reportOf(const QString &transcript) const;
    // The command line with the board number of `grant` in its places; the
    // refusal to show instead where there is none to give.
    QString fillBoardNumber(const BoardNumberGrant &grant);
    // The press waits, the window free, looking again every LookMs.
    void waitIn(Phase phase);
    void stopWaiting();
    void look();
    // Looks again for the board number the press waits for.
    void lookForBoardNumber();
    // Looks again whether the press's mark is committed.
    void lookForMark();
    // The press's record begun, then its run; or its refusal. Whether it
    // goes on (runs, or waits for its mark).
    bool beginRun(QString refusal);
    // Its run, once on record; or its refusal. Whether it runs.
    bool runOrRefuse(const QString &refusal);
    // A press that does not run: on record, then told.
    void refusePress(const QString &why);

    CycleWindow &m_window;
    PressObserver *m_observer = nullptr;
    BoardNumberSource *m_numbers = nullptr;
    QDateTime m_started;
    QString m_folder;
    CapturedRun m_run;
    OutcomeJudge m_judge;
    LiveTranscript m_live;
    QTimer m_frame;
    QTimer m_look;
    QDeadlineTimer m_waitDeadline;
    QByteArray m_title; // of the press under way
    int m_pendingSteps = 0;
    // The command line of the press under way.
    QByteArray m_commandLine;
    QByteArray m_writtenLine; // as the launch file has it, for its release
    // The board number it took, if it took one.
    BoardNumber m_board;
    // The files it writes that number from, deleted once it has ended.
    NumberFiles m_numberFiles;
    // Everything the child wrote in this press, as far as it is kept.
    OutputCapture m_capturedOutput;
    Phase m_phase = Phase::Idle;
};

} // namespace morvelt
