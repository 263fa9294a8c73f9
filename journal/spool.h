#pragma once

#include "file_lock.h"
#include "journal_target.h"
#include "press_record.h"
#include "release.h"
#include "scoped_connection.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace morvelt {

// A board number that waits to be given again to the next press of its
// bench, the press before it not «Готово»; `attempt` is that press's
// attempt at the board (2 after the first failed run).
struct WaitingRetry
{
    QString series;
    qint64 number = -1;
    int attempt = 1;
};

// Records on their way to a journal, in a local SQLite file of their own, so
// that a record is kept the moment its press ends, whatever the journal
// does, and is written to it later in order, once. One spool a journal and
// user: the benches of one PC that write one journal share it, and a spool
// that Morvelt left with records in it is emptied at its next start.
//
// Each commit reaches the disk before it returns (a record survives a power
// cut). Beside the records waiting, the spool holds a mark for each press
// under way, and the records that the journal refused, each with why.
class Spool
{
public:
    // $XDG_STATE_HOME/morvelt/spool/<a hash of the journal>.sqlite
    static QString pathFor(const JournalTarget &target);

    // Opens the spool with a connection of its own, named from the prefix,
    // for the calling thread, and holds the spool's lock shared until it is
    // closed. Where `damaged` is given, the file is checked first, and a
    // damaged one is not opened: `damaged` says so.
    bool open(const QString &path, const QString &connectionPrefix, QString *error, bool *damaged = nullptr);
    void close();
    bool isOpen() const { return m_connection != nullptr; }
    ~Spool() { close(); }

    // A press under way, by the process `owner`.
    bool mark(const PressRecord &started, const QString &owner, QString *error);
    // A record, in place of its press's mark where there is one.
    bool add(const PressRecord &record, QString *error);
    // The marks whose owner is gone, each as its record ended "interrupted",
    // in place of the mark.
    int endMarksOfGone(QString *error);

    // The oldest records with their places in the spool: `count` at most,
    // and no more once they hold `bytes` of text (one at least).
    struct Entry
    {
        qint64 seq;
        PressRecord record;
    };
    QList<Entry> oldest(int count, qsizetype bytes, QString *error);
    bool remove(const QList<qint64> &seqs, QString *error);
    // Moves a record the journal refuses for itself alone out of the way of
    // the others, with the journal's error.
    bool setAside(qint64 seq, const QString &why, QString *error);

    // Board numbers that this PC holds for its benches: blocks that the
    // journal gave it, less what a bench has taken. A number leaves the
    // spool, committed, before any press may put it on a command line.
    bool holdNumbers(const QString &series, qint64 first, qint64 last, QString *error);
    // Takes up to `count` numbers of the series, lowest first, for this
    // process alone; none where the spool holds none. False where the
    // spool cannot be read.
    bool takeNumbers(const QString &series, int count, QList<qint64> *numbers, QString *error);
    // Numbers taken and not used go back, for any bench to take.
    bool returnNumbers(const QString &series, const QList<qint64> &numbers, QString *error);
    // How many numbers of the series the spool holds; -1 where it cannot
    // be read.
    qint64 heldNumbers(const QString &series);

    // The rule of each series for the number of a press not «Готово», as
    // the journal last said: given again to the next press of the same
    // bench (retry), or spent. A series of no rule here spends it.
    bool setSeriesRetry(const QString &series, bool retry, QString *error);
    // The numbers that wait for the next press of the bench, a series each,
    // with the attempt that press will be.
    QList<WaitingRetry> retriesOf(int bench, QString *error);

    // How many records wait; -1 when the spool cannot be read.
    int size();
    // How many records were set aside.
    int setAsideCount();

    // The owner id of this process: its pid and its start time.
    static QString thisOwner();
    static bool ownerAlive(const QString &owner);

    // Reads what can be read of a damaged spool into a fresh one in its
    // place; the damaged file is kept beside it, named PATH.damaged-TIME.
    // Returns how many records were saved; `keptAs` names the damaged file.
    // Refused (-1) while another Spool has the file open: the caller closes
    // its own first.
    static int salvage(const QString &path, QString *keptAs, QString *error);

    // ---- the releases known of the folders pressed in (spool_releases.cpp) ----
    // The last copy the journal gave of a folder's releases, in place of
    // the one before: a press checks against it while the journal is away.
    bool keepReleases(const QString &folder, const QList<Release> &releases, QString *error);
    // Every folder's last copy.
    bool knownReleases(QHash<QString, QList<Release>> *releases, QString *error);
    // ---- end of the releases ----

    // ---- an order's slots that this PC holds (spool_slots.cpp) ----
    bool holdSlots(qint64 release, qint64 count, QString *error);
    // Takes one for a press: `taken` says whether there was one.
    bool takeSlot(qint64 release, bool *taken, QString *error);
    // How many it holds; -1 where the spool cannot be read.
    qint64 heldSlots(qint64 release);
    // Takes every slot held of the release, for the journal to have back.
    bool takeAllSlots(qint64 release, qint64 *count, QString *error);
    // ---- end of the slots ----

    // ---- for the day's count (day_count.h) ----
    // The records waiting past the place `seq`, oldest first.
    QList<Entry> after(qint64 seq, QString *error);
    // The places of all the records waiting.
    QList<qint64> places(QString *error);
    // ---- end of the day's count ----

private:
    bool exec(const QString &statement, const QVariantList &values, QString *error);
    // The records that a statement of one value selects, as (seq, record).
    QList<Entry> entries(const QString &statement, const QVariant &value, qsizetype bytes, QString *error);
    bool makeRetryTables(QString *error);
    // After the record of a press with a board number, within its
    // transaction: its number waits for the bench's next press, where the
    // series retries and the press did not end in «Готово»; else it is spent.
    bool noteAttempt(const PressRecord &record, QString *error);
    // Runs `work` in a transaction that holds the write lock from its start.
    bool writeTransaction(const std::function<bool(QString *)> &work, QString *error);

    std::unique_ptr<ScopedConnection> m_connection;
    std::unique_ptr<QSqlQuery> m_insert; // prepared once
    FileLock m_lock;
};

// Records that leave the spool once the writer has dealt with them: written
// into the journal, or set aside with the journal's error; by their places.
struct LeavingSpool
{
    QList<qint64> written;
    QList<std::pair<qint64, QString>> setAside;

    bool isEmpty() const { return written.isEmpty() && setAside.isEmpty(); }
};

// Whether an SQLite error says that the file is damaged or no database.
bool isDamagedFileError(const QString &error);

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::LeavingSpool)
Q_DECLARE_METATYPE(morvelt::WaitingRetry)
