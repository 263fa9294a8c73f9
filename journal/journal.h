#pragma once

#include "day_count.h"
#include "journal_fault.h"
#include "journal_target.h"
#include "board_number_source.h"
#include "press_observer.h"
#include "press_record.h"
#include "spool_keeper.h"

#include <QHash>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

namespace morvelt {

class JournalWriter;

// How the journal stands, as the window tells it.
struct JournalState
{
    SpoolState spool;
    JournalFault fault; // why the journal cannot be written now
    bool checked = false; // the writer has tried the journal once at least
    // Presses whose record was not yet known to be in a file when their
    // message showed.
    int late = 0;

    // Records in no file yet: in danger should Morvelt end now.
    int unsafe() const { return spool.inDanger + late; }
};

// Keeps every press on record, one record a press (journal/README.md
// follows it). The window's thread hands each press over and goes on: a
// keeper thread owns the spool and the firmware files, a writer thread the
// journal. A press's record, with its board number, is committed in the
// spool as its mark before its command may run, or the press is refused;
// the whole record is in the spool, committed, before its first message
// shows, or the window is told that it is not yet. The writer then moves it
// into the journal, in order, once, whenever the journal can be written.
// Nothing here waits on a file, a lock or the network, but for the
// hand-offs, which are bounded.
class Journal : public QObject, public PressObserver, public BoardNumberSource
{
    Q_OBJECT

public:
    // Checks an SQLite journal and starts the threads. Fails, with the
    // reason, for a journal that can never be written: one of a newer
    // Morvelt, a file that is not a journal. A PostgreSQL journal is checked
    // by the writer, which tells what it finds.
    static std::unique_ptr<Journal> open(const JournalTarget &target, QString *error);
    ~Journal() override;

    // How long a press waits for its record to be in a file before its
    // message shows all the same.
    static constexpr int HandOffMs = 300;
    // How long a closing bench waits for its order's unused slots to go
    // back to the journal: half of its shut-down's time at most.
    static constexpr int ReturnSlotsMs = 3000;

    // Refused, with the text the window shows, where the spool cannot take
    // the press's mark, or where the press gives up waiting for it.
    PressMark pressStarted(const PressStart &start, int waitMs) override;
    PressMark lookAtMark() override;
    QString giveUpMark() override;
    static QString notOnRecordRefusal(const QString &detail);
    void pressEnded(const PressReport &report) override;
    // A number of the series, from those this bench took ahead; where it has
    // none, from the spool or the journal, waited for `waitMs` at most.
    BoardNumberGrant takeBoardNumber(const QString &series, int waitMs) override;

    const JournalState &state() const { return m_state; }
    // Lets the writer try for at most `ms` to write what waits; returns how
    // things stand then.
    JournalState finish(int ms);
    // Stops the threads, waiting `ms` at most; false where one does not stop
    // (a call to a server that hangs): Morvelt then ends without it, as
    // everything it holds is in the spool.
    bool shutDown(int ms);

    // Which bench of this PC presses: on every record from now on. The
    // numbers that wait for a retry on that bench are read anew.
    void setBench(int bench);

    const JournalTarget &target() const { return m_target; }
    QString spoolPath() const { return m_spoolPath; }

    // ---- the day's count (day_count.h) ----
    // Counts this bench's presses of today with the firmware that the
    // launch file names now; once the bench is set. The count comes by
    // dayCounted, and again after each press (of that press's firmware)
    // and after midnight.
    void countDay();
    // ---- end of the day's count ----

    // The release that a press in this bench's folder runs under now, as
    // last known (id -1: none).
    const Release &release() const { return m_release; }

signals:
    void stateChanged(const morvelt::JournalState &state);
    void releaseChanged(const morvelt::Release &release);
    void dayCounted(const morvelt::DayCount &count);

private:
    explicit Journal(const JournalTarget &target);
    // A record of a press of this bench, from its start.
    PressRecord beginRecord(const QDateTime &started, const QString &folder) const;
    // How the press's mark stands after waiting `waitMs` at most for it.
    PressMark markAfter(int waitMs);
    void setSpoolState(const morvelt::SpoolState &state);
    void setFault(const morvelt::JournalFault &fault);
    // Asks the keeper for numbers of the series, without waiting.
    void askForNumbers(const QString &series);
    // Numbers for this bench's next presses, lowest first.
    void holdNumbers(const QString &series, const QList<qint64> &numbers);
    // An answer came to one of the requests made without waiting.
    void answered(const QString &series);
    // No number at hand, and one asked for: why, as the journal stands.
    BoardNumberGrant notYet() const;
    // Asks for numbers of the series that the launch file names, as the
    // bench starts.
    void topUpNumbers();
    // The numbers that wait for this bench's next press, as the keeper
    // read them.
    void setRetries(int bench, const QList<morvelt::WaitingRetry> &retries, bool afterPress);

    JournalTarget m_target;
    QString m_spoolPath;
    // Who presses where: the same all shift.
    QString m_host;
    QString m_user;
    int m_bench = -1;
    QThread *m_keeperThread = nullptr;
    QThread *m_writerThread = nullptr;
    SpoolKeeper *m_keeper = nullptr;
    JournalWriter *m_writer = nullptr;
    JournalState m_state;
    // The hand-offs that ran out, by their serial; cleared once the keeper
    // has handled the last of them.
    qint64 m_serial = 0;
    qint64 m_lastLate = 0;
    // The record of the press under way, begun at its start; while its
    // mark is not known to be committed, the hand-off that says so.
    PressRecord m_press;
    std::shared_ptr<HandOff> m_mark;
    bool m_stopped = false;
    Release m_release;
    qint64 m_asked = 0; // counts asked of the keeper
    // Board numbers taken ahead, lowest first, by series; and how many
    // requests for more have no answer yet.
    QHash<QString, QList<qint64>> m_numbers;
    QHash<QString, int> m_numbersAsked;
    // Why no numbers came of a request no press waited for, by series.
    QHash<QString, BoardNumberGrant> m_refusals;
    // The number that this bench's next press of a series takes again, its
    // last press of it not «Готово», by series; known once the keeper has
    // read them, and again after each press with a number: until then a
    // press waits for its number.
    QHash<QString, WaitingRetry> m_retries;
    bool m_retriesKnown = false;
    int m_endsUnheard = 0;
};

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::JournalState)
