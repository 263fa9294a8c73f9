#pragma once

#include "journal_target.h"
#include "spool.h"

#include <QObject>
#include <QTimer>

namespace morvelt {

// Moves records from the spool into the journal, oldest first, on a
// thread of its own: every call here may wait (a locked file, a server that
// does not answer), each bounded in time. While the journal cannot be
// written it tries again, a little less often each time.
class JournalWriter : public QObject
{
    Q_OBJECT

public:
    JournalWriter(const JournalTarget &target, const QString &spoolPath);

    static constexpr int FirstRetryMs = 500;
    static constexpr int LastRetryMs = 4000;
    // How long the bench pauses before the writer hears of new records.
    static constexpr int PauseMs = 100;

public slots:
    void start();
    // Writes what waits, now.
    void writeWaiting();
    // Records have joined the spool, and the bench pauses.
    void recordAdded();
    void stop();

signals:
    // How many records wait in the spool, after each attempt.
    void waitingChanged(int count);

private:
    bool connectJournal();
    void dropJournal();
    void retryLater();

    JournalTarget m_target;
    QString m_spoolPath;
    Spool m_spool;
    QString m_journalConnection;
    bool m_connected = false;
    QTimer *m_retry = nullptr;
    int m_retryMs = FirstRetryMs;
};

} // namespace morvelt
