#pragma once

#include "press_record.h"
#include "number_hand_off.h"
#include "release.h"
#include "spool.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWaitCondition>

#include <memory>
#include <optional>

namespace morvelt {

// The window's side of handing a record over: it waits for the record to
// be in a file, a bounded time, at once or looking again now and then; the
// keeper says when it is, or that it is not, with the firmware it read for
// a press that begins.
class HandOff
{
public:
    enum class Result {
        Late,     // no answer within the time waited: not known to be safe yet
        Kept,     // committed in the spool
        InDanger, // the spool cannot take it now: in memory only
        Refused,  // a press that does not match its folder's release: no mark, it does not run
    };
    // After a wait without an answer: the window waits no longer, or it
    // looks again later.
    enum class Then { GiveUp, LookAgain };

    // Returns whether the window still waited for it.
    bool done(bool kept, const QList<FirmwareFile> &firmware = {}, const QString &error = {})
    {
        QMutexLocker lock(&m_mutex);
        m_result = kept ? Result::Kept : Result::InDanger;
        m_firmware = firmware;
        m_error = error;
        m_changed.wakeAll();
        return !m_gaveUp;
    }
    // A press that its folder's releases refuse: why, with the firmware
    // read.
    void refuse(const QString &refusal, const QList<FirmwareFile> &firmware)
    {
        QMutexLocker lock(&m_mutex);
        m_result = Result::Refused;
        m_firmware = firmware;
        m_error = refusal;
        m_changed.wakeAll();
    }
    // Before done(): the release the press runs under.
    void setRelease(const ReleaseCheck &release)
    {
        QMutexLocker lock(&m_mutex);
        m_release = release;
    }
    ReleaseCheck release()
    {
        QMutexLocker lock(&m_mutex);
        return m_release;
    }
    // Waits at most `ms`; 0 looks without waiting. Only a give-up tells
    // the keeper that the window no longer waits.
    Result waitFor(int ms, Then then = Then::GiveUp)
    {
        QMutexLocker lock(&m_mutex);
        if (m_result == Result::Late && ms > 0)
            m_changed.wait(&m_mutex, QDeadlineTimer(ms));
        if (then == Then::GiveUp)
            m_gaveUp = m_result == Result::Late;
        return m_result;
    }
    // For the keeper: whether the window still waits for the answer.
    bool waitedFor()
    {
        QMutexLocker lock(&m_mutex);
        return !m_gaveUp;
    }
    // Once waited for: what the keeper read and why it could not keep it.
    QList<FirmwareFile> firmware()
    {
        QMutexLocker lock(&m_mutex);
        return m_firmware;
    }
    QString error()
    {
        QMutexLocker lock(&m_mutex);
        return m_error;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    Result m_result = Result::Late;
    bool m_gaveUp = false;
    QList<FirmwareFile> m_firmware;
    QString m_error; // or the refusal
    ReleaseCheck m_release;
};

// How the spool stands, as the window shows it.
struct SpoolState
{
    int waiting = 0;   // in the spool, not yet in the journal
    int inDanger = 0;  // in no file yet: the spool cannot take them now
    int setAside = 0;  // refused by the journal for themselves alone
    QString fault;     // why records are in danger, or the spool cannot be read
    QString salvaged;  // a damaged spool was kept aside under this name
    qint64 handled = 0; // the serial of the last record handed over and dealt with
    qint64 asked = 0;   // the serial of the last count asked for

    friend bool operator==(const SpoolState &, const SpoolState &) = default;
};

// Owns the spool file and reads the firmware files, on a thread of its own:
// the window's thread never waits on either. Every write to the spool is
// made here: a press's mark and its record, the records that leave it for
// the journal, the board numbers. Whoever commits wakes the writer. Records
// that the spool cannot take are kept in memory, in danger, and offered to
// it again every second.
class SpoolKeeper : public QObject
{
    Q_OBJECT

public:
    explicit SpoolKeeper(const QString &path);

    static constexpr int RetryMs = 1000;
    // How many numbers a bench takes from the spool at a time: a number is
    // never handed out before it left the spool, committed, and this spares
    // most presses that wait for the disk. Those a killed bench held are
    // never given out.
    static constexpr int ClaimedAhead = 4;

    // How soon a mark that another Morvelt's hold on the spool kept out is
    // tried again, while its press waits for it.
    static constexpr int MarkRetryMs = 50;

    // A press begins: its firmware is read, and a mark, its record as far
    // as it goes, says in the spool that it is under way until its whole
    // record replaces it; then `handOff` hears of it, with the firmware.
    // The press is checked first against the releases known of its folder
    // (`written` is its command line as the launch file has it): one that
    // does not match is refused, and marks nothing.
    void begin(PressRecord record, const QByteArray &commandLine, const QByteArray &written,
               std::shared_ptr<HandOff> handOff);
    // A press has ended: its whole record is kept, in place of its mark;
    // then `handOff` hears of it.
    void keep(const PressRecord &record, qint64 serial, std::shared_ptr<HandOff> handOff);
    // A bench asks for `count` numbers of a series: from those this PC
    // holds; where it holds none, once the writer has a block from the
    // journal, or has found why not.
    void takeNumbers(const QString &series, int count, std::shared_ptr<NumberHandOff> handOff);
    // As the bench starts: numbers of the series that the launch file asks
    // for, taken ahead, so that its first press finds them at hand.
    void topUpForLaunchFile();
    // Numbers a bench took and did not use.
    void returnNumbers(const QString &series, const QList<qint64> &numbers);
    // The numbers that wait for the next press of the bench: told by
    // retriesWaiting.
    void readRetries(int bench);
public slots:
    // Opens the spool (saving what can be saved of a damaged one), and ends
    // the presses of a Morvelt that was killed during a run.
    void start();
    // The writer has taken records out of the spool; or the journal asks
    // for a count, by its serial.
    void recount(qint64 asked = 0);
    void spoolDamaged();
    void stop();
    // The writer has written these records into the journal, or set them
    // aside: they leave the spool, and the writer hears that they did.
    void leave(const morvelt::LeavingSpool &records);
    // The writer reserved a block of the series in the journal: it is held
    // in the spool. Or the spool holds enough of it still; or no block
    // could be reserved, and why. Each answers the requests that wait.
    void blockReserved(const QString &series, qint64 first, qint64 last);
    void blockHeld(const QString &series);
    void blockRefused(const QString &series, const morvelt::BoardNumberGrant &why);
    // The journal's rule for a failed press's number of the series.
    void seriesRuleRead(const QString &series, bool retry);
    // The journal's releases of a folder, as the writer read them: the
    // spool keeps them, for the presses to come.
    void releasesRead(const QString &folder, const QList<morvelt::Release> &releases);
    // The writer could not read them now (the journal does not answer):
    // the presses go by the spool's last copy.
    void releasesUnknown();
    // The writer took slots of the release's order for this PC: the spool
    // holds them. Or the order has none left; or the journal did not answer.
    void slotsReserved(qint64 release, qint64 count);
    void slotsDone(qint64 release, bool done, qint64 good);
    void slotsRefused(qint64 release);
    // The bench closes: the slots of its folder's order that this PC holds
    // go back to the journal (held again where they cannot).
    void returnSlots();
    void slotsReturned(qint64 release, qint64 count, bool returned);

signals:
    // The release that a press in this bench's folder runs under now (id -1:
    // none), whenever what is known of it changes.
    void releaseInForce(const morvelt::Release &release);
    // The spool holds `held` slots of the release's order: the writer may
    // take more.
    void slotsLow(qint64 release, qint64 held);
    // Slots for the writer to give back; and once they are back, or held
    // again, or there were none.
    void slotsToReturn(qint64 release, qint64 count);
    void slotsSettled();
    void stateChanged(const morvelt::SpoolState &state);
    // The spool is open; the writer may read it.
    void ready();
    // A damaged spool was replaced by a fresh one.
    void replaced();
    // Records were committed in the spool: the writer's cue.
    void recordsKept();
    // Records that left the spool are out of it (or could not be taken out).
    void tookOut(bool done);
    // The spool holds `held` numbers of the series: the writer may ask the
    // journal for more.
    void numbersLow(const QString &series, qint64 held);
    // Numbers that came once the bench no longer waited for them.
    void numbersTaken(const QString &series, const QList<qint64> &numbers);
    // No numbers came, and why, once the bench no longer waited.
    void numbersRefused(const QString &series, const morvelt::BoardNumberGrant &why);
    // The numbers that wait for the bench's next press, as the spool holds
    // them: asked for (readRetries), or after the record of one of the
    // bench's presses with a board number was handed over (`afterPress`).
    void retriesWaiting(int bench, const QList<morvelt::WaitingRetry> &retries, bool afterPress);
private:
    bool openSpool();
    // Commits the mark of the press that begins, or says why not.
    void markPress();
    void retryInDanger();
    // Offers the records in danger to the spool; whether all are kept.
    bool keepInDanger();
    void publish();
    // Answers a bench's request, or sends the answer on where it no longer
    // waits.
    void answer(const QString &series, const std::shared_ptr<NumberHandOff> &handOff,
                const NumberHandOff::Answer &answer);

    // The open release of this bench's folder, as last known, for the window.
    void showRelease();
    // Asks the writer for slots of the order where the spool holds few.
    void askForSlots(qint64 release);
    // A press that ended not «Готово» hands its slot to the next.
    void giveSlotBack(const PressRecord &record);
    // The slots of orders that the writer is asked for; the orders that
    // have none left, done or, by their good boards on record, not yet.
    QSet<qint64> m_askingSlots;
    QSet<qint64> m_ordersDone;
    QHash<qint64, qint64> m_ordersGivenOut;
    bool m_closing = false; // the bench closes: its slots go back

    QString m_path;
    QString m_owner;
    // The releases known of each folder, as the spool keeps them; whether a
    // folder never released is refused.
    QHash<QString, QList<Release>> m_releases;
    bool m_releaseRequired = false;
    QString m_folder; // this bench's, canonical
    Spool m_spool;
    QTimer *m_retry = nullptr;
    QList<PressRecord> m_inDanger;
    // The press whose mark is being committed, while the spool is held.
    struct Marking
    {
        PressRecord record;
        std::shared_ptr<HandOff> handOff;
    };
    std::optional<Marking> m_marking;
    // Until the writer has read this bench's releases once since the start
    // (or found the journal away, or ReleaseWaitMs passed), a press waits
    // for them: a release made while the bench was closed is never missed
    // by its first presses.
    struct Beginning
    {
        PressRecord record;
        QByteArray commandLine, written;
        std::shared_ptr<HandOff> handOff;
    };
    static constexpr int ReleaseWaitMs = 5000;
    bool m_releasesHeard = false;
    std::optional<Beginning> m_beginning;
    QTimer *m_releaseWait = nullptr;
    void releasesHeard();
    QTimer *m_markRetry = nullptr;
    SpoolState m_state; // its fault, salvage and serial; the counts are read
    SpoolState m_lastPublished;
    bool m_published = false;
    // Requests for numbers that wait for the writer, by series.
    QHash<QString, QList<std::shared_ptr<NumberHandOff>>> m_waitingForNumbers;
    // The series whose numbers the writer was asked to top up, and has not
    // answered yet.
    QSet<QString> m_asking;
};

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::SpoolState)
Q_DECLARE_METATYPE(morvelt::BoardNumberGrant)
