#pragma once

#include "day_count.h"
#include "journal_fault.h"
#include "journal_target.h"
#include "scoped_connection.h"
#include "board_number_source.h"
#include "release.h"
#include "spool.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <memory>

namespace morvelt {

// Moves records from the spool into the journal, oldest first, on a
// thread of its own: every call here may wait (a locked file, a server that
// does not answer), each bounded in time. It reads the spool on a
// connection of its own and writes it never: what leaves the spool, and
// the blocks of board numbers it reserves, it hands to the keeper, which
// commits them and wakes it again. While the journal cannot be written it
// tries again, a little less often each time. A record that the journal
// refuses for what it holds is set aside, with the journal's error, and the
// others go on.
class JournalWriter : public QObject
{
    Q_OBJECT

public:
    JournalWriter(const JournalTarget &target, const QString &spoolPath);

    static constexpr int FirstRetryMs = 500;
    static constexpr int LastRetryMs = 4000;
    // How long the bench pauses before the writer hears of new records.
    static constexpr int PauseMs = 100;

    // Who reserves blocks of board numbers; before the thread starts.
    void setBench(const QString &host, const QString &user)
    {
        m_host = host;
        m_user = user;
    }

public slots:
    // The spool holds `held` numbers of the series: another block is
    // reserved in the journal, unless it holds half a block still. Always
    // answered: by blockReserved, blockHeld or blockRefused.
    void reserveNumbers(const QString &series, qint64 held);
    // The spool holds `held` slots of the release's order: more are taken
    // from the journal. Always answered.
    void reserveSlots(qint64 release, qint64 held);
    // Gives slots that this PC did not use back to the order.
    void returnSlots(qint64 release, qint64 count);
    // Once the spool is open.
    void start();
    // Writes what waits, now.
    void writeWaiting();
    // The keeper committed records in the spool: they are written once the
    // bench pauses.
    void recordAdded();
    // The keeper took out of the spool what left it, or could not.
    void tookOut(bool done);
    // The spool was damaged and is a fresh file now.
    void reopenSpool();
    void stop();

signals:
    // Records went into the journal, or were set aside: for the keeper to
    // take them out of the spool.
    void leave(const morvelt::LeavingSpool &records);
    // The spool cannot be read: it is damaged.
    void spoolDamaged();
    // Why the journal cannot be written, after the first attempt and
    // whenever that changes; no cause once it can be.
    void faultChanged(const morvelt::JournalFault &fault);
    // A block of the series, reserved in the journal, for the keeper to
    // hold in the spool; the spool holds enough numbers of it still; or why
    // no block could be reserved.
    void blockReserved(const QString &series, qint64 first, qint64 last);
    void blockHeld(const QString &series);
    void blockRefused(const QString &series, const morvelt::BoardNumberGrant &why);
    // The series' rule for a failed press's number, read with a block, or
    // once a run where the spool held enough.
    void seriesRuleRead(const QString &series, bool retry);

    // The journal's releases of this bench's folder, read whenever the
    // writer reaches the journal: for the keeper to keep in the spool.
    void releasesRead(const QString &folder, const QList<morvelt::Release> &releases);
    // The journal could not be asked for them now.
    void releasesUnknown();
    // Slots of an order taken for this PC, none left, or the journal away.
    void slotsReserved(qint64 release, qint64 count);
    // Every slot of the order is given out; `done`: as many good boards
    // are on record (`good` of them).
    void slotsDone(qint64 release, bool done, qint64 good);
    void slotsRefused(qint64 release);
    void slotsReturned(qint64 release, qint64 count, bool returned);

    // ---- the day's count (day_count.h) ----
public slots:
    // Counts `key`'s presses of today from now on: now, again just after
    // midnight (and every quarter of an hour at least), and once the journal
    // can be read again after it could not. Asks that come faster than
    // counts go are answered by one count, after them.
    void countDay(const morvelt::DayKey &key);
    // The same for the firmware that the launch file names now, read here.
    void countDayOfLaunchFile(morvelt::DayKey key);

signals:
    void dayCounted(const morvelt::DayCount &count);

private:
    void recountDay();
    DayCounter m_day;
    bool m_recountAsked = false;
    bool m_dayMissedSpool = false; // the last count could not read the spool
    QTimer *m_dayTurns = nullptr;
    // ---- end of the day's count ----

private:
    bool openSpool();
    bool connectJournal(QString *error);
    void dropJournal();
    void retryLater();
    void setFault(const QString &error);
    void readReleases();
    // The good boards of the release's order in this PC's spool, not yet
    // in the journal.
    qint64 spooledGood(qint64 release);
    QString m_releaseFolder; // this bench's, canonical

    JournalTarget m_target;
    QString m_spoolPath;
    Spool m_spool;
    std::unique_ptr<ScopedConnection> m_journal;
    bool m_connected = false;
    QTimer *m_retry = nullptr;
    QTimer *m_pause = nullptr; // new records wait for the bench to pause
    bool m_takingOut = false;  // the keeper has a batch to take out
    int m_retryMs = FirstRetryMs;
    JournalFault m_fault;
    bool m_told = false; // the first attempt's outcome is always told
    QString m_host;
    QString m_user;
    QHash<QString, int> m_blockSizes; // of the series reserved from
    QSet<QString> m_rulesRead; // the series whose rule was read this run
};

} // namespace morvelt
