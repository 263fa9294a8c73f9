#pragma once

#include "board_number_source.h"

#include <QDeadlineTimer>
#include <QList>
#include <QMutex>
#include <QWaitCondition>

namespace morvelt {

// The window's side of asking for board numbers: it waits a bounded time
// for the keeper's answer, numbers or why there are none. Numbers that
// come once it no longer waits are not lost: the keeper sends them on.
class NumberHandOff
{
public:
    struct Answer
    {
        bool answered = false;
        QList<qint64> numbers;
        BoardNumberGrant refusal; // where there are no numbers
    };

    // Returns whether the window still waited for it.
    bool give(const Answer &answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = answer;
        m_answer.answered = true;
        m_changed.wakeAll();
        return !m_gaveUp;
    }
    // Waits at most `ms`; 0 asks without waiting.
    Answer waitFor(int ms)
    {
        QMutexLocker lock(&m_mutex);
        if (!m_answer.answered && ms > 0)
            m_changed.wait(&m_mutex, QDeadlineTimer(ms));
        m_gaveUp = !m_answer.answered;
        return m_answer;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    Answer m_answer;
    bool m_gaveUp = false;
};

} // namespace morvelt
