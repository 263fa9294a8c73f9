#include "server_deadline.h"

#include "journal_fault.h"
#include "server_socket.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace morvelt {

namespace {

using Clock = std::chrono::steady_clock;

// One thread of the process watches every bound: where one runs out, it
// cuts that connection's socket. A bound let go before is never cut after:
// both happen under one lock, so that its owner may close the socket once
// the bound is gone.
class DeadlineWatch
{
public:
    static DeadlineWatch &instance()
    {
        // Never destroyed: a thread that still waits on a server as the
        // program ends may let its bound go after static objects are gone.
        static DeadlineWatch *watch = new DeadlineWatch;
        return *watch;
    }

    quint64 watch(qintptr socket, int ms)
    {
        std::lock_guard lock(m_mutex);
        const quint64 id = m_nextId++;
        m_watched.emplace(id, Watched{socket, Clock::now() + std::chrono::milliseconds(ms)});
        m_changed.notify_one();
        return id;
    }

    // Returns whether the bound ran out.
    bool letGo(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_watched.find(id);
        const bool expired = it != m_watched.end() && it->second.expired;
        if (it != m_watched.end())
            m_watched.erase(it);
        return expired;
    }

    bool expired(quint64 id)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_watched.find(id);
        return it != m_watched.end() && it->second.expired;
    }

private:
    struct Watched
    {
        qintptr socket;
        Clock::time_point due;
        bool expired = false;
    };

    DeadlineWatch()
        : m_thread([this] { run(); })
    {
        m_thread.detach();
    }

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            const Clock::time_point now = Clock::now();
            std::optional<Clock::time_point> next;
            for (auto &[id, watched] : m_watched) {
                if (watched.expired)
                    continue;
                if (watched.due <= now) {
                    cutServerSocket(watched.socket);
                    watched.expired = true;
                } else if (!next || watched.due < *next) {
                    next = watched.due;
                }
            }
            if (next)
                m_changed.wait_until(lock, *next);
            else
                m_changed.wait(lock);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<quint64, Watched> m_watched;
    quint64 m_nextId = 1;
    std::thread m_thread;
};

} // namespace

ServerDeadline::ServerDeadline(const QSqlDatabase &db, int ms)
    : m_ms(ms)
{
    const qintptr socket = ms > 0 ? serverSocket(db) : -1;
    if (socket >= 0)
        m_id = DeadlineWatch::instance().watch(socket, ms);
}

ServerDeadline::~ServerDeadline()
{
    if (m_id)
        DeadlineWatch::instance().letGo(m_id);
}

bool ServerDeadline::expired() const
{
    return m_id && DeadlineWatch::instance().expired(m_id);
}

QString ServerDeadline::errorText(const QString &error) const
{
    return expired() ? noAnswerError(m_ms, error) : error;
}

} // namespace morvelt
