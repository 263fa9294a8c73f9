#include "journal.h"

#include "firmware.h"
#include "journal_database.h"
#include "journal_writer.h"
#include "launch_file.h"
#include "scoped_connection.h"
#include "text_decoding.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QSysInfo>
#include <QSqlDatabase>
#include <QTimer>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace morvelt {

namespace {

QString userName()
{
    if (const passwd *entry = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QString runEndName(const PressReport &report)
{
    if (!report.ran)
        return {};
    switch (report.end.status) {
    case RunEnd::Status::Exited:
        return QStringLiteral("exited");
    case RunEnd::Status::Crashed:
        return QStringLiteral("crashed");
    case RunEnd::Status::FailedToStart:
        return QStringLiteral("not-started");
    case RunEnd::Status::Aborted:
        return QStringLiteral("aborted");
    }
    return {};
}

// Checks a journal that answers now; one that does not is checked by the
// writer once it does.
bool checkJournal(const JournalTarget &target, QString *error)
{
    const ScopedConnection connection(QStringLiteral("journal-check"));
    QString unreachable;
    QSqlDatabase db = openJournalDatabase(target, connection.name(), 2000, &unreachable);
    if (db.isOpen())
        return prepareJournal(db, error);
    if (target.kind == JournalTarget::Kind::SQLite) {
        *error = unreachable;
        return false;
    }
    qWarning("morvelt: the journal %s does not answer now (%s); records wait until it does",
             qPrintable(target.display()), qPrintable(unreachable));
    return true;
}

} // namespace

Journal::Journal(const JournalTarget &target)
    : m_target(target)
    , m_host(QSysInfo::machineHostName())
    , m_user(userName())
{
}

std::unique_ptr<Journal> Journal::open(const JournalTarget &target, QString *error)
{
    if (!checkJournal(target, error)) {
        *error = target.display() + QStringLiteral(": ") + *error;
        return nullptr;
    }
    std::unique_ptr<Journal> journal(new Journal(target));
    const QString spoolPath = Spool::pathFor(target);
    if (!journal->m_spool.open(spoolPath, QStringLiteral("spool-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                               error)) {
        *error = QStringLiteral("the journal's spool %1: %2").arg(spoolPath, *error);
        return nullptr;
    }
    journal->m_waiting = qMax(0, journal->m_spool.size());

    journal->m_writer = new JournalWriter(target, spoolPath);
    journal->m_writer->moveToThread(&journal->m_thread);
    connect(&journal->m_thread, &QThread::started, journal->m_writer, &JournalWriter::start);
    connect(&journal->m_thread, &QThread::finished, journal->m_writer, &QObject::deleteLater);
    connect(journal->m_writer, &JournalWriter::waitingChanged, journal.get(), &Journal::setWaiting);
    journal->m_thread.setObjectName(QStringLiteral("journal writer"));
    journal->m_pause.setSingleShot(true);
    journal->m_pause.setInterval(JournalWriter::PauseMs);
    connect(&journal->m_pause, &QTimer::timeout, journal->m_writer, &JournalWriter::recordAdded);
    journal->m_thread.start();
    return journal;
}

Journal::~Journal()
{
    QMetaObject::invokeMethod(m_writer, &JournalWriter::stop, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_spool.close();
}

void Journal::pressStarted(const QByteArray &commandLine)
{
    m_startedMs = QDateTime::currentMSecsSinceEpoch();
    const LaunchFileValue title = readTitle();
    m_title = title.ok() ? decodeLaunchText(title.value) : QString();
    m_firmware = readFirmware(commandLine, QDir::currentPath());
}

void Journal::pressEnded(const PressReport &report)
{
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = report.started.toMSecsSinceEpoch();
    record.endedMs = report.ended.toMSecsSinceEpoch();
    record.host = m_host;
    record.user = m_user;
    record.folder = QDir::currentPath();
    if (report.launchFileError.isEmpty()) {
        record.title = m_title;
        record.commandLine = decodeLaunchText(report.commandLine);
        record.firmware = m_firmware;
    }
    for (const OutcomeMessage &message : report.messages)
        record.messages.append({message.kind == MessageKind::Error ? QStringLiteral("error")
                                                                   : QStringLiteral("information"),
                                message.text, message.detail});
    record.launchFileError = report.launchFileError;
    record.runEnd = runEndName(report);
    record.exitCode = report.ran ? report.end.exitCode : 0;
    record.startError = report.ran ? report.end.reason : QString();
    record.outputBytes = report.outputBytes;
    record.transcript = report.transcript;
    m_firmware.clear();
    m_title.clear();

    // Kept first, in order: what could not be spooled before goes ahead.
    while (!m_unspooled.isEmpty() && spool(m_unspooled.first()))
        m_unspooled.removeFirst();
    if (!m_unspooled.isEmpty() || !spool(record))
        m_unspooled.append(record);
    // The writer hears of it once the bench pauses, so that it never
    // competes with a press; it says how many wait once it has tried, and a
    // record written at once is never shown as waiting.
    m_pause.start();
}

bool Journal::spool(const PressRecord &record)
{
    QString error;
    if (m_spool.add(record, &error)) {
        ++m_waiting;
        return true;
    }
    qWarning("morvelt: a record cannot be kept in the journal's spool now: %s", qPrintable(error));
    return false;
}

void Journal::setWaiting(int spooled)
{
    if (spooled < 0)
        return;
    m_waiting = spooled;
    emit waitingChanged(waiting());
}

int Journal::finish(int ms)
{
    while (!m_unspooled.isEmpty() && spool(m_unspooled.first()))
        m_unspooled.removeFirst();
    if (waiting() == 0)
        return 0;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    connect(this, &Journal::waitingChanged, &loop, [&loop](int count) {
        if (count == 0)
            loop.quit();
    });
    QMetaObject::invokeMethod(m_writer, &JournalWriter::writeWaiting, Qt::QueuedConnection);
    loop.exec();
    return waiting();
}

} // namespace morvelt
