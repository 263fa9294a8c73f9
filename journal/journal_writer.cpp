#include "journal_writer.h"

#include "journal_database.h"

#include <QSqlDatabase>
#include <QThread>
#include <QUuid>

namespace morvelt {

namespace {

// The longest any one call waits: a lock on the file, a connection, a
// statement.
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
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_journalConnection = QStringLiteral("journal-") + id;
    QString error;
    if (!m_spool.open(m_spoolPath, QStringLiteral("spool-writer-") + id, &error))
        qWarning("morvelt: the journal's spool %s cannot be read: %s", qPrintable(m_spoolPath), qPrintable(error));
    writeWaiting();
}

bool JournalWriter::connectJournal()
{
    if (m_connected)
        return true;
    QString error;
    {
        QSqlDatabase db = openJournalDatabase(m_target, m_journalConnection, WaitMs, &error);
        m_connected = db.isOpen() && prepareJournal(db, &error);
    }
    if (!m_connected) {
        qWarning("morvelt: the journal %s cannot be written now: %s", qPrintable(m_target.display()),
                 qPrintable(error));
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
    if (!m_retry)
        return;
    // While the journal cannot be written, its retry stands; the count of
    // what waits is news at once.
    if (!m_connected && m_retry->isActive())
        emit waitingChanged(m_spool.size());
    else
        writeWaiting();
}

void JournalWriter::retryLater()
{
    m_retry->start(m_retryMs);
    m_retryMs = qMin(m_retryMs * 2, LastRetryMs);
}

void JournalWriter::writeWaiting()
{
    if (!m_retry)
        return;
    m_retry->stop();
    QString error;
    bool failed = false;
    while (!failed) {
        error.clear();
        const QList<Spool::Entry> entries = m_spool.oldest(64, &error);
        failed = !error.isEmpty();
        if (entries.isEmpty())
            break;
        if (!connectJournal()) {
            failed = true;
            break;
        }
        QList<qint64> written;
        {
            QSqlDatabase db = QSqlDatabase::database(m_journalConnection, false);
            for (const Spool::Entry &entry : entries) {
                if (!writePress(db, entry.record, &error)) {
                    failed = true;
                    break;
                }
                written.append(entry.seq);
            }
        }
        if (failed) {
            qWarning("morvelt: a record cannot be written to the journal %s now: %s", qPrintable(m_target.display()),
                     qPrintable(error));
            dropJournal();
        }
        if (!written.isEmpty() && !m_spool.remove(written, &error)) {
            // Written, but still in the spool: written again later, and
            // then passed over, as their ids are in the journal.
            failed = true;
        }
    }
    if (failed)
        retryLater();
    else
        m_retryMs = FirstRetryMs;
    emit waitingChanged(m_spool.size());
}

void JournalWriter::stop()
{
    if (m_retry)
        m_retry->stop();
    dropJournal();
    m_spool.close();
}

} // namespace morvelt
