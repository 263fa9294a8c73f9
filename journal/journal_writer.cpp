#include "journal_writer.h"

#include "journal_database.h"

#include <QSqlDatabase>
#include <QUuid>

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
    m_journalConnection = QStringLiteral("journal-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    reopenSpool();
}

void JournalWriter::reopenSpool()
{
    m_spool.close();
    QString error;
    if (!m_spool.open(m_spoolPath, QStringLiteral("spool-writer-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                      &error))
        qWarning("morvelt: the journal's spool %s cannot be read: %s", qPrintable(m_spoolPath), qPrintable(error));
    writeWaiting();
}

bool JournalWriter::connectJournal(QString *error)
{
    if (m_connected)
        return true;
    {
        QSqlDatabase db = openJournalDatabase(m_target, m_journalConnection, WaitMs, error);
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
    QSqlDatabase::database(m_journalConnection, false).close();
    QSqlDatabase::removeDatabase(m_journalConnection);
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
    if (!m_retry || !m_spool.isOpen())
        return;
    m_retry->stop();
    QString fault;
    bool changed = false;
    for (;;) {
        QString error;
        const QList<Spool::Entry> entries = m_spool.oldest(64, &error);
        if (!error.isEmpty()) {
            if (isDamagedFileError(error)) {
                m_spool.close();
                emit spoolDamaged();
                return;
            }
            qWarning("morvelt: the journal's spool cannot be read now: %s", qPrintable(error));
            fault = error;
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
            QSqlDatabase db = QSqlDatabase::database(m_journalConnection, false);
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
            fault = error;
        for (const auto &[seq, why] : std::as_const(refused))
            if (!m_spool.setAside(seq, why, &error))
                fault = error;
        changed = changed || !written.isEmpty() || !refused.isEmpty();
        if (!fault.isEmpty()) {
            qWarning("morvelt: a record cannot be written to the journal %s now: %s", qPrintable(m_target.display()),
                     qPrintable(fault));
            dropJournal();
            break;
        }
    }
    setFault(fault);
    if (!fault.isEmpty())
        retryLater();
    else
        m_retryMs = FirstRetryMs;
    if (changed)
        emit spoolChanged();
}

void JournalWriter::stop()
{
    if (m_retry)
        m_retry->stop();
    dropJournal();
    m_spool.close();
}

} // namespace morvelt
