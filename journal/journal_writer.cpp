#include "journal_writer.h"

#include "journal_database.h"

#include <QSqlDatabase>

namespace morvelt {

namespace {

// The longest any one call waits for a lock on the file; a server's
// connection and statements have time-outs of their own.
constexpr int WaitMs = 3000;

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
    reopenSpool();
}

void JournalWriter::reopenSpool()
{
    m_spool.close();
    m_day.forgetSpool();
    writeWaiting();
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
    // While the journal cannot be written, its retry stands.
    if (m_retry && (m_connected || !m_retry->isActive()))
        writeWaiting();
}

void JournalWriter::retryLater()
{
    m_retry->start(m_retryMs);
    m_retryMs = qMin(m_retryMs * 2, LastRetryMs);
}

void JournalWriter::setFault(const QString &error)
{
    const JournalFault fault{error.isEmpty() ? JournalFault::Cause::None : faultCause(error), error};
    if (fault == m_fault && m_told)
        return;
    m_told = true;
    m_fault = fault;
    emit faultChanged(fault);
}

void JournalWriter::writeWaiting()
{
    if (!m_retry)
        return;
    m_retry->stop();
    // The journal's fault, and the spool's, which is no fault of the
    // journal's: each is tried again.
    QString fault;
    bool spoolFailed = !openSpool();
    bool changed = false;
    while (!spoolFailed) {
        QString error;
        const QList<Spool::Entry> entries = m_spool.oldest(64, &error);
        if (!error.isEmpty()) {
            if (isDamagedFileError(error)) {
                m_spool.close();
                emit spoolDamaged();
                return;
            }
            qWarning("morvelt: the journal's spool cannot be read now: %s", qPrintable(error));
            spoolFailed = true;
            break;
        }
        // With nothing to write, the journal is still tried: a fault is
        // told before the first record needs it.
        if (entries.isEmpty()) {
            if (!connectJournal(&error))
                fault = error;
            break;
        }
        if (!connectJournal(&error)) {
            fault = error;
            break;
        }
        QList<qint64> written;
        QList<std::pair<qint64, QString>> refused;
        {
            QSqlDatabase db = m_journal->database();
            for (const Spool::Entry &entry : entries) {
                if (writePress(db, entry.record, &error)) {
                    written.append(entry.seq);
                } else if (refusesRecordAlone(error)) {
                    qWarning("morvelt: the journal %s refuses the record %s; it is set aside in the spool: %s",
                             qPrintable(m_target.display()), qPrintable(entry.record.id), qPrintable(error));
                    refused.append({entry.seq, error});
                } else {
                    fault = error;
                    break;
                }
            }
        }
        // Written, but still in the spool where this fails: written again
        // later, and then passed over, as their ids are in the journal.
        if (!written.isEmpty() && !m_spool.remove(written, &error))
            spoolFailed = true;
        if (!spoolFailed)
            m_day.moved(entries, written);
        for (const auto &[seq, why] : std::as_const(refused))
            if (!m_spool.setAside(seq, why, &error))
                spoolFailed = true;
        if (spoolFailed)
            qWarning("morvelt: the journal's spool cannot be changed now: %s", qPrintable(error));
        changed = changed || !written.isEmpty() || !refused.isEmpty();
        if (!fault.isEmpty()) {
            qWarning("morvelt: a record cannot be written to the journal %s now: %s", qPrintable(m_target.display()),
                     qPrintable(fault));
            dropJournal();
            break;
        }
    }
    if (!spoolFailed)
        setFault(fault);
    if (!fault.isEmpty() || spoolFailed)
        retryLater();
    else
        m_retryMs = FirstRetryMs;
    if (changed)
        emit spoolChanged();
    if (m_connected && m_day.missedJournal())
        recountDay();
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
    recountDay();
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
    const DayCount count = m_day.count(m_connected ? &db : nullptr, m_spool.isOpen() ? &m_spool : nullptr, now);
    m_dayTurns->start(int(DayCounter::msToNextDay(now)));
    emit dayCounted(count);
}

// ---- end of the day's count ----

} // namespace morvelt
