#pragma once

#include <QObject>

class QSocketNotifier;

namespace morvelt {

// Turns SIGTERM, SIGHUP and SIGINT (log-out, a closed terminal, Ctrl+C) into
// a signal of the event loop. The handler itself only writes the signal's
// number into a pipe; everything else happens in received(). A signal that
// was ignored when the program started (nohup) stays ignored.
//
// On Windows (quit_signals_win.cpp) the same comes of a console's events:
// Ctrl+C and Ctrl+Break as SIGINT, its closing as SIGHUP, a log-off or
// shut-down as SIGTERM. A window's log-off reaches Morvelt as the session's
// end.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts the earlier handling back.
    ~QuitSignals() override;

signals:
    void received(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace morvelt
