#include "quit_signals.h"

#include <QMetaObject>
#include <QPointer>

#include <windows.h>

namespace morvelt {

namespace {

// The numbers received() gives, as their POSIX signals have them: a console
// closed is a hang-up, Ctrl+C and Ctrl+Break an interrupt, log-off and
// shut-down a request to end.
constexpr int Hangup = 1;
constexpr int Interrupt = 2;
constexpr int Terminate = 15;

// The one instance, which the handler's thread reaches through the event
// loop.
QPointer<QuitSignals> g_instance;

BOOL WINAPI onConsoleEvent(DWORD event)
{
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signal = Interrupt;
        break;
    case CTRL_CLOSE_EVENT:
        signal = Hangup;
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        signal = Terminate;
        break;
    default:
        return FALSE;
    }
    QuitSignals *instance = g_instance.data();
    if (!instance)
        return FALSE;
    QMetaObject::invokeMethod(instance, [instance, signal] { emit instance->received(signal); },
                              Qt::QueuedConnection);
    // Windows ends the process once this returns from a closed console,
    // a log-off or a shut-down: this thread waits, and Morvelt ends itself
    // once the run is stopped and on record.
    if (signal != Interrupt)
        ::Sleep(INFINITE);
    return TRUE;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(!g_instance);
    g_instance = this;
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

QuitSignals::~QuitSignals()
{
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_instance = nullptr;
}

void QuitSignals::readPipe()
{
}

} // namespace morvelt
