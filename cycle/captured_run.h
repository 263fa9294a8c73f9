#pragma once

#include "run_end.h"

#include <QMetaType>

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QProcess>
#include <QTimer>

namespace morvelt {

// Runs one command line as a child process, with its standard output and
// standard error captured together in the order written, and its standard
// input our own. No shell stands in between: the line is split into program
// and arguments (blanks separate, double quotes group) and nothing else in it
// has any meaning.
//
// Everything is driven by the event loop; the caller's thread never waits.
class CapturedRun : public QObject
{
    Q_OBJECT

public:
    // The output is counted in pieces of at most this many bytes; each piece
    // is one step of the progress bar.
    static constexpr qsizetype PieceBytes = 255;
    // How long an aborted child gets to end before it is killed.
    static constexpr int AbortGraceMs = 2000;

    explicit CapturedRun(QObject *parent = nullptr);
    ~CapturedRun() override;

    // Starts the run; output() and, once, ended() follow from the event loop.
    void start(const QByteArray &commandLine);
    // From start() until ended() is emitted.
    bool isActive() const { return m_active; }
    // Asks the child to end, and kills it if it has not ended in time. The run
    // then ends as Aborted. Does nothing once the child has ended.
    void abort();
    // Ends the child at once, waiting for it (for leaving the program). No
    // signal is emitted afterwards.
    void stopNow();

    qint64 processId() const { return m_process.processId(); }

signals:
    void output(const QByteArray &bytes, int pieces);
    void ended(const morvelt::RunEnd &end);

private:
    void readOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void endLater(const RunEnd &end);

    QProcess m_process;
    QTimer m_killTimer;
    QString m_program;
    quint64 m_runId = 0; // tells a late end of an earlier run from this one's
    bool m_active = false;
    bool m_aborted = false;
    bool m_silenced = false;
};

} // namespace morvelt
