#include "journal_writer.h"

#include "board_series.h"
#include "journal_database.h"
#include "postgres_connection.h"
#include "order_slots.h"
#include "release_store.h"
#include "server_deadline.h"
#include "spool_keeper.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <utility>

namespace morvelt {

namespace {

// The longest any one call waits for a lock on the file; a server's
// connection and statements have time-outs of their own.
constexpr int WaitMs = 3000;

// What one transaction writes at most: after an outage, a backlog goes in
// a few large transactions, of a few MiB each however long the transcripts.
constexpr int BatchRecords = 1000;
constexpr qsizetype BatchBytes = 4 << 20;

} // namespace

JournalWriter::JournalWriter(const JournalTarget &target, const QString &spoolPath)
    : m_target(target)
    , m_spoolPath(spoolPath)
{
}

void JournalWriter::start()
{
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &JournalWriter::writeWaiting);
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(PauseMs);
    connect(m_pause, &QTimer::timeout, this, [this] {
        // While the journal cannot be written, its retry stands.
        if (m_connected || !m_retry->isActive())
            writeWaiting();
    });
    m_releaseFolder = QFileInfo(QDir::currentPath()).canonicalFilePath();
    reopenSpool();
}

qint64 JournalWriter::spooledGood(qint64 release)
{
    qint64 good = 0;
    QString error;
    if (m_spool.isOpen())
        for (const Spool::Entry &entry : m_spool.after(0, &error))
            if (entry.record.releaseId == release && entry.record.outcome() == u"Готово")
                ++good;
    return good;
}

void JournalWriter::readReleases()
{
    QSqlDatabase db = m_journal->database();
    QList<Release> releases;
    QString error;
    bool read = readFolderReleases(db, m_releaseFolder, &releases, &error);
    // An order's good boards: in the journal, and in this PC's spool still.
    for (Release &release : releases) {
        if (!read || release.quantity <= 0)
            continue;
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT count(*) FROM presses WHERE release_id = ? AND outcome = 'Готово'"));
        query.addBindValue(release.id);
        read = query.exec() && query.next();
        if (!read) {
            error = sqlErrorText(query.lastError());
            break;
        }
        release.good = query.value(0).toLongLong() + spooledGood(release.id);
    }
    if (read) {
        emit releasesRead(m_releaseFolder, releases);
    } else {
        qWarning("morvelt: the releases of %s cannot be read from the journal now: %s", qPrintable(m_releaseFolder),
                 qPrintable(error));
        emit releasesUnknown();
    }
}

void JournalWriter::reopenSpool()
{
    m_spool.close();
    m_day.forgetSpool();
    writeWaiting();
    // A count made before the spool was open reads it now.
    if (std::exchange(m_dayMissedSpool, false) && m_day.hasKey())
        countDay(m_day.key());
}

bool JournalWriter::openSpool()
{
    if (m_spool.isOpen())
        return true;
    QString error;
    if (m_spool.open(m_spoolPath, QStringLiteral("spool-writer"), &error))
        return true;
    qWarning("morvelt: the journal's spool %s cannot be read now: %s", qPrintable(m_spoolPath), qPrintable(error));
    return false;
}

bool JournalWriter::connectJournal(QString *error)
{
    if (m_connected)
        return true;
    m_journal = std::make_unique<ScopedConnection>(QStringLiteral("journal"));
    {
        QSqlDatabase db = openJournalDatabase(m_target, m_journal->name(), WaitMs, error);
        m_connected = db.isOpen() && prepareJournal(db, error);
    }
    if (!m_connected) {
        qWarning("morvelt: the journal %s cannot be written now: %s", qPrintable(m_target.display()),
                 qPrintable(*error));
        dropJournal();
    }
    return m_connected;
}

void JournalWriter::dropJournal()
{
    m_connected = false;
    m_journal.reset();
}

void JournalWriter::recordAdded()
{
    // Never in competition with a press: the bench pauses first. The day's
    // count takes the new records in.
    if (m_pause)
        m_pause->start();
    if (m_day.hasKey())
        countDay(m_day.key());
}

void JournalWriter::tookOut(bool done)
{
    m_takingOut = false;
    // The next batch, unless a retry stands.
    if (!done)
        retryLater();
    else if (!m_retry->isActive())
        writeWaiting();
}

void JournalWriter::retryLater()
{
    m_retry->start(m_retryMs);
    m_retryMs = qMin(m_retryMs * 2, LastRetryMs);
}

void JournalWriter::setFault(const QString &error)
{
    const JournalFault fault = journalFault(error);
    if (fault == m_fault && m_told)
        return;
    m_told = true;
    m_fault = fault;
    emit faultChanged(fault);
}

void JournalWriter::writeWaiting()
{
    // A batch the keeper takes out yet is not read again: its answer goes on.
    if (!m_retry || m_takingOut)
        return;
    m_retry->stop();
    m_pause->stop();
    // The journal's fault, and the spool's, which is no fault of the
    // journal's: each is tried again.
    QString fault;
    bool spoolFailed = !openSpool();
    if (!spoolFailed) {
        QString error;
        const QList<Spool::Entry> entries = m_spool.oldest(BatchRecords, BatchBytes, &error);
        if (!error.isEmpty() && isDamagedFileError(error)) {
            m_spool.close();
            emit spoolDamaged();
            return;
        }
        if (!error.isEmpty()) {
            qWarning("morvelt: the journal's spool cannot be read now: %s", qPrintable(error));
            spoolFailed = true;
        } else if (!connectJournal(&error)) {
            // With nothing to write, the journal is still tried: a fault is
            // told before the first record needs it.
            fault = error;
        } else if (!entries.isEmpty()) {
            LeavingSpool leaving;
            QSqlDatabase db = m_journal->database();
            // All in one transaction, as a rule; one by one where the
            // journal refuses one of them, so that the others go in.
            QList<PressRecord> records;
            for (const Spool::Entry &entry : entries)
                records << entry.record;
            const bool together = writePresses(db, records, &error);
            if (together) {
                for (const Spool::Entry &entry : entries)
                    leaving.written.append(entry.seq);
            } else if (!refusesRecordAlone(error)) {
                fault = error;
            }
            for (const Spool::Entry &entry : entries) {
                if (together || !fault.isEmpty())
                    break;
                if (writePress(db, entry.record, &error)) {
                    leaving.written.append(entry.seq);
                } else if (refusesRecordAlone(error)) {
                    qWarning("morvelt: the journal %s refuses the record %s; it is set aside in the spool: %s",
                             qPrintable(m_target.display()), qPrintable(entry.record.id), qPrintable(error));
                    leaving.setAside.append({entry.seq, error});
                } else {
                    fault = error;
                    break;
                }
            }
            db = QSqlDatabase();
            // In the journal now, whatever the spool does: should the keeper
            // fail to take them out, they are written again later, and
            // passed over, as their ids are in the journal.
            m_day.moved(entries, leaving.written);
            if (!leaving.isEmpty()) {
                m_takingOut = true;
                emit leave(leaving);
            }
            if (!fault.isEmpty()) {
                qWarning("morvelt: a record cannot be written to the journal %s now: %s",
                         qPrintable(m_target.display()), qPrintable(fault));
                dropJournal();
            }
        }
    }
    // What the journal says of the folder's releases, as often as it is
    // written: a release closed meanwhile is honoured from the next press.
    if (m_connected && fault.isEmpty())
        readReleases();
    else if (!fault.isEmpty() || spoolFailed)
        emit releasesUnknown();
    if (!spoolFailed)
        setFault(fault);
    if (!fault.isEmpty() || spoolFailed)
        retryLater();
    else
        m_retryMs = FirstRetryMs;
    if (m_connected && m_day.missedJournal())
        recountDay();
}

void JournalWriter::reserveNumbers(const QString &series, qint64 held)
{
    // A bench takes a few at a time; a new block is asked for while half of
    // one is left, so that the line goes on for a while without the journal.
    const int blockSize = m_blockSizes.value(series, 0);
    if (held > 0 && held >= qMax<qint64>(blockSize / 2, SpoolKeeper::ClaimedAhead)) {
        emit blockHeld(series);
        // The series' rule is read once a run at least: a change reaches a
        // bench as it starts. Where the journal does not answer, the spool's
        // stands.
        QString error;
        bool retry = false;
        if (!m_rulesRead.contains(series) && connectJournal(&error)) {
            QSqlDatabase db = m_journal->database();
            if (readSeriesRetry(db, series, &retry, &error)) {
                m_rulesRead.insert(series);
                emit seriesRuleRead(series, retry);
            }
        }
        return;
    }
    QString error;
    if (!connectJournal(&error)) {
        emit blockRefused(series, numbersRefusal(error));
        return;
    }
    BoardBlock block;
    {
        QSqlDatabase db = m_journal->database();
        block = reserveBoardBlock(db, series, 0, m_host, m_user, QDateTime::currentMSecsSinceEpoch());
    }
    switch (block.result) {
    case BoardBlock::Result::Reserved:
        m_blockSizes[series] = block.blockSize;
        m_rulesRead.insert(series);
        emit seriesRuleRead(series, block.retry);
        emit blockReserved(series, block.first, block.last);
        return;
    case BoardBlock::Result::NoSuchSeries:
        emit blockRefused(series, {BoardNumberGrant::Result::NoSuchSeries, -1, {}});
        return;
    case BoardBlock::Result::UsedUp:
        emit seriesRuleRead(series, block.retry);
        emit blockRefused(series, {BoardNumberGrant::Result::UsedUp, -1, {}});
        return;
    case BoardBlock::Result::Failed:
        qWarning("morvelt: no block of board numbers of the series %s from the journal %s now: %s", qPrintable(series),
                 qPrintable(m_target.display()), qPrintable(block.error));
        dropJournal();
        emit blockRefused(series, numbersRefusal(block));
        return;
    }
}

void JournalWriter::reserveSlots(qint64 release, qint64 held)
{
    Q_UNUSED(held);
    QString error;
    if (!connectJournal(&error)) {
        emit slotsRefused(release);
        return;
    }
    SlotBlock block;
    {
        QSqlDatabase db = m_journal->database();
        block = reserveOrderSlots(db, release, SlotBlockSize, m_host, m_user, QDateTime::currentMSecsSinceEpoch());
    }
    switch (block.result) {
    case SlotBlock::Result::Reserved:
        emit slotsReserved(release, block.count);
        return;
    case SlotBlock::Result::Done:
        emit slotsDone(release, true, block.good);
        return;
    case SlotBlock::Result::GivenOut:
        // Those of this PC not yet in the journal are good boards too.
        block.good += spooledGood(release);
        emit slotsDone(release, false, block.good);
        return;
    case SlotBlock::Result::Failed:
        qWarning("morvelt: no slots of the order of release %lld could be taken: %s", release,
                 qPrintable(block.error));
        dropJournal();
        emit slotsRefused(release);
        return;
    }
}

void JournalWriter::returnSlots(qint64 release, qint64 count)
{
    QString error;
    bool returned = connectJournal(&error);
    if (returned) {
        QSqlDatabase db = m_journal->database();
        returned = returnOrderSlots(db, release, count, m_host, m_user, QDateTime::currentMSecsSinceEpoch(), &error);
    }
    if (!returned)
        qWarning("morvelt: %lld unused slots of an order stay in the spool: %s", count, qPrintable(error));
    emit slotsReturned(release, count, returned);
}

void JournalWriter::stop()
{
    if (m_retry)
        m_retry->stop();
    dropJournal();
    m_spool.close();
}

// ---- the day's count (day_count.h) ----

void JournalWriter::countDay(const DayKey &key)
{
    m_day.setKey(key);
    // Behind whatever else is queued, the other asks among it too: a burst
    // of presses costs one count, and the queue never grows with counts.
    if (std::exchange(m_recountAsked, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_recountAsked = false;
            recountDay();
        },
        Qt::QueuedConnection);
}

void JournalWriter::countDayOfLaunchFile(DayKey key)
{
    key.firmwareSha256 = launchFileFirmwareSha256();
    countDay(key);
}

void JournalWriter::recountDay()
{
    if (!m_day.hasKey())
        return;
    if (!m_dayTurns) {
        m_dayTurns = new QTimer(this);
        m_dayTurns->setSingleShot(true);
        m_dayTurns->setTimerType(Qt::PreciseTimer);
        connect(m_dayTurns, &QTimer::timeout, this, &JournalWriter::recountDay);
    }
    const QDateTime now = QDateTime::currentDateTime();
    // A spool that is closed is being repaired, or cannot be read: it is
    // not opened here, and its records stand as last read.
    QSqlDatabase db = m_connected ? m_journal->database() : QSqlDatabase();
    const ServerDeadline deadline(db, NoAnswerMs);
    m_dayMissedSpool = !m_spool.isOpen();
    const DayCount count = m_day.count(m_connected ? &db : nullptr, m_spool.isOpen() ? &m_spool : nullptr, now);
    m_dayTurns->start(int(DayCounter::msToNextDay(now)));
    emit dayCounted(count);
}

// ---- end of the day's count ----

} // namespace morvelt
