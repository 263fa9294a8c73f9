#pragma once

#include "child_group.h"
#include "run_end.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>
#include <QTimer>

namespace morvelt {

// Runs one command line as a child process, with its standard output and
// standard error captured together in the order written, and its standard
// input our own. No shell stands in between: on Linux the line is split into
// program and arguments (blanks separate, double quotes group), on Windows
// it goes to the process start as written, and nothing else in it has any
// meaning.
//
// The child and everything it starts form one group (ChildGroup), and every
// stop reaches the whole group: a wrapper script and the programmer it
// started end together. On Linux a stop is SIGTERM, then SIGKILL at the
// grace's end; on Windows the group's job ends at once.
//
// Everything is driven by the event loop; the caller's thread never waits,
// but for stopNow().
class CapturedRun : public QObject
{
    Q_OBJECT

public:
    // The output is counted in pieces of at most this many bytes; each piece
    // is one step of the progress bar.
    static constexpr qsizetype PieceBytes = 255;
    // How long the child's group gets between SIGTERM and SIGKILL.
    static constexpr int AbortGraceMs = 2000;

    enum class State {
        Idle,     // no run, or one whose end has been delivered
        Running,  // the child runs; its output is delivered
        Aborting, // asked to end; its group is killed at the abort's deadline
        Ending,   // the child has ended; ended() follows from the event loop
    };

    explicit CapturedRun(QObject *parent = nullptr);
    ~CapturedRun() override;

    // Starts a run from Idle; output() and exactly one ended() follow from
    // the event loop.
    void start(const QByteArray &commandLine);
    State state() const { return m_state; }
    // From start() until ended() is emitted.
    bool isActive() const { return m_state != State::Idle; }
    // Sends the group SIGTERM and SIGKILL AbortGraceMs later; the run then
    // ends as Aborted. Only a running child is aborted, and only once: a
    // second request never postpones the kill.
    void abort();
    // Ends the group at once, waiting for it (for leaving the program):
    // SIGTERM, then SIGKILL at the grace's end. Groups of earlier runs that
    // were still being stopped are ended too. Nothing is emitted afterwards.
    void stopNow();

    qint64 processId() const { return m_process.processId(); }

signals:
    void output(const QByteArray &bytes, int pieces);
    void ended(const morvelt::RunEnd &end);

private:
    void readOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    // Output and the end are delivered only while the child is wanted:
    // after stopNow() nothing more is.
    bool delivering() const { return m_state == State::Running || m_state == State::Aborting; }
    void endWith(const RunEnd &end);
    QDeadlineTimer abortKillDeadline() const;
    void deliverEnd();

    QProcess m_process;
    State m_state = State::Idle;
    QString m_program;
    ChildGroup m_group; // the child and everything it starts
    // When an abort's SIGKILL is due.
    QTimer m_killTimer;
    QTimer m_endTimer; // hands the end to the event loop
    RunEnd m_end;      // while Ending
};

} // namespace morvelt
