/*
 * Turns quit signals into a Qt signal through a pipe: the handler writes the signal's number, and
 * the event loop, woken by the notifier, reads it and emits received(). The pipe and the earlier
 * actions are globals because a handler is passed no object. The pipe must exist before the
 * handlers do and outlast them.
 */
#include "quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace morvelt {

namespace {

constexpr int Handled[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's ends, and what the signals did before; one set per program.
int g_pipe[2] = {-1, -1};
struct sigaction g_before[std::size(Handled)];

void onSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    // With the pipe full, the non-blocking write fails and the byte is dropped, rather than
    // hanging the interrupted thread.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(g_pipe[0] < 0);
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("morvelt: SIGTERM, SIGHUP and SIGINT will end Morvelt without ending the run first: %s",
                 std::strerror(errno));
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(Handled); ++i) {
        ::sigaction(Handled[i], nullptr, &g_before[i]);
        // A signal ignored on purpose (nohup) stays ignored.
        if (g_before[i].sa_handler != SIG_IGN)
            ::sigaction(Handled[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    if (g_pipe[0] < 0)
        return;
    // The old actions return first, so that no later signal writes to a closed descriptor.
    for (size_t i = 0; i < std::size(Handled); ++i)
        ::sigaction(Handled[i], &g_before[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void QuitSignals::readPipe()
{
    char byte = 0;
    // Drains all waiting bytes, SIGTERM giving received(15); on an empty pipe O_NONBLOCK makes
    // read() return -1, which ends the loop.
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace morvelt
