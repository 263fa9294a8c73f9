#include "journal.h"

#include "journal_database.h"
#include "journal_writer.h"
#include "scoped_connection.h"
#include "text_decoding.h"
#include "user_name.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlDatabase>
#include <QSysInfo>
#include <QUuid>

namespace morvelt {

namespace {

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

// Checks an SQLite journal, which is at hand; a server is checked by the
// writer, so that a slow link never holds up the start.
bool checkJournal(const JournalTarget &target, QString *error)
{
    if (target.kind != JournalTarget::Kind::SQLite)
        return true;
    const ScopedConnection connection(QStringLiteral("journal-check"));
    QSqlDatabase db = openJournalDatabase(target, connection.name(), 2000, error);
    return db.isOpen() && prepareJournal(db, error);
}

void registerTypes()
{
    qRegisterMetaType<SpoolState>();
    qRegisterMetaType<JournalFault>();
    qRegisterMetaType<JournalState>();
    qRegisterMetaType<BoardNumberGrant>();
}

} // namespace

Journal::Journal(const JournalTarget &target)
    : m_target(target)
    , m_spoolPath(Spool::pathFor(target))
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
    registerTypes();
    std::unique_ptr<Journal> journal(new Journal(target));
    Journal *self = journal.get();

    self->m_keeperThread = new QThread;
    self->m_keeperThread->setObjectName(QStringLiteral("journal spool"));
    self->m_keeper = new SpoolKeeper(self->m_spoolPath);
    self->m_keeper->moveToThread(self->m_keeperThread);
    connect(self->m_keeperThread, &QThread::started, self->m_keeper, &SpoolKeeper::start);
    connect(self->m_keeperThread, &QThread::finished, self->m_keeper, &QObject::deleteLater);
    connect(self->m_keeper, &SpoolKeeper::stateChanged, self, &Journal::setSpoolState);

    self->m_writerThread = new QThread;
    self->m_writerThread->setObjectName(QStringLiteral("journal writer"));
    self->m_writer = new JournalWriter(target, self->m_spoolPath);
    self->m_writer->setBench(self->m_host, self->m_user);
    self->m_writer->moveToThread(self->m_writerThread);
    connect(self->m_writerThread, &QThread::finished, self->m_writer, &QObject::deleteLater);
    // The writer reads the spool once the keeper has it open.
    connect(self->m_keeper, &SpoolKeeper::ready, self->m_writer, &JournalWriter::start);
    connect(self->m_keeper, &SpoolKeeper::replaced, self->m_writer, &JournalWriter::reopenSpool);
    connect(self->m_writer, &JournalWriter::spoolChanged, self->m_keeper, [keeper = self->m_keeper] { keeper->recount(); });
    connect(self->m_writer, &JournalWriter::spoolDamaged, self->m_keeper, &SpoolKeeper::spoolDamaged);
    connect(self->m_keeper, &SpoolKeeper::keptLate, self->m_writer, &JournalWriter::recordAdded);
    connect(self->m_writer, &JournalWriter::faultChanged, self, &Journal::setFault);
    connect(self->m_keeper, &SpoolKeeper::numbersLow, self->m_writer, &JournalWriter::reserveNumbers);
    connect(self->m_writer, &JournalWriter::blockHeld, self->m_keeper, &SpoolKeeper::blockHeld);
    connect(self->m_writer, &JournalWriter::blockRefused, self->m_keeper, &SpoolKeeper::blockRefused);
    connect(self->m_keeper, &SpoolKeeper::numbersTaken, self, [self](const QString &series, const QList<qint64> &numbers) {
        self->answered(series);
        self->holdNumbers(series, numbers);
    });
    connect(self->m_keeper, &SpoolKeeper::numbersRefused, self, [self](const QString &series) { self->answered(series); });
    // The day's count: whose presses it takes, from the keeper; the count,
    // from the writer.
    qRegisterMetaType<DayKey>();
    qRegisterMetaType<DayCount>();
    connect(self->m_keeper, &SpoolKeeper::dayKeyChanged, self->m_writer, &JournalWriter::countDay);
    connect(self->m_writer, &JournalWriter::dayCounted, self, &Journal::dayCounted);

    self->m_pause.setSingleShot(true);
    self->m_pause.setInterval(JournalWriter::PauseMs);
    connect(&self->m_pause, &QTimer::timeout, self->m_writer, &JournalWriter::recordAdded);
    self->m_writerThread->start();
    self->m_keeperThread->start();
    return journal;
}

Journal::~Journal()
{
    shutDown(1000);
}

void Journal::pressStarted(const PressStart &start)
{
    if (m_stopped)
        return;
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = start.started.toMSecsSinceEpoch();
    record.endedMs = record.startedMs;
    record.host = m_host;
    record.bench = m_bench;
    record.user = m_user;
    record.folder = start.folder;
    record.title = decodeLaunchText(start.title);
    record.titleBytes = start.title;
    record.commandLine = decodeLaunchText(start.commandLine);
    record.commandLineBytes = start.commandLine;
    record.runEnd = QStringLiteral("interrupted");
    record.board = start.board;
    m_pressId = record.id;
    QMetaObject::invokeMethod(
        m_keeper, [keeper = m_keeper, record, commandLine = start.commandLine] { keeper->pressStarted(record, commandLine); },
        Qt::QueuedConnection);
}

void Journal::pressEnded(const PressReport &report)
{
    if (m_stopped) {
        qWarning("morvelt: a press ended after the journal closed; it is not on record");
        return;
    }
    PressRecord record;
    const bool started = report.launchFileError.isEmpty() && !m_pressId.isEmpty();
    record.id = started ? m_pressId : QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pressId.clear();
    record.startedMs = report.started.toMSecsSinceEpoch();
    record.endedMs = report.ended.toMSecsSinceEpoch();
    record.host = m_host;
    record.bench = m_bench;
    record.user = m_user;
    record.folder = report.folder;
    // A press refused for want of a board number read its command line.
    if (started || !report.commandLine.isEmpty()) {
        record.commandLine = decodeLaunchText(report.commandLine);
        record.commandLineBytes = report.commandLine;
    }
    record.board = report.board;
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

    // The title and firmware read at the press join the record on the
    // keeper's side. The message waits a bounded moment for the record to
    // be in a file; past that it shows, and the window says the press is not
    // safe yet.
    const auto handOff = std::make_shared<HandOff>();
    const qint64 serial = ++m_serial;
    QMetaObject::invokeMethod(
        m_keeper, [keeper = m_keeper, record, serial, handOff] { keeper->keep(record, serial, handOff); },
        Qt::QueuedConnection);
    if (handOff->waitFor(HandOffMs) == HandOff::Result::Late) {
        m_lastLate = serial;
        ++m_state.late;
        emit stateChanged(m_state);
    }
    // The writer hears of it once the bench pauses, so that it never
    // competes with a press.
    m_pause.start();
}

BoardNumberGrant Journal::takeBoardNumber(const QString &series)
{
    if (m_stopped)
        return {BoardNumberGrant::Result::NoJournal, -1, {}};
    // Numbers on their way here join first, so that they go out in order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (m_numbers.value(series).isEmpty()) {
        // None at hand: a hand-off's time for the keeper, which may have to
        // ask the journal.
        const auto handOff = std::make_shared<NumberHandOff>();
        QMetaObject::invokeMethod(
            m_keeper, [keeper = m_keeper, series, handOff] { keeper->takeNumbers(series, SpoolKeeper::ClaimedAhead, handOff); },
            Qt::QueuedConnection);
        const NumberHandOff::Answer answer = handOff->waitFor(HandOffMs);
        if (!answer.answered) {
            // They come to this bench all the same, for its next press.
            ++m_numbersAsked[series];
            return {BoardNumberGrant::Result::NotInTime, -1, {}};
        }
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (answer.numbers.isEmpty() && m_numbers.value(series).isEmpty())
            return answer.refusal;
        holdNumbers(series, answer.numbers);
    }
    QList<qint64> &numbers = m_numbers[series];
    BoardNumberGrant grant{BoardNumberGrant::Result::Given, numbers.takeFirst(), {}};
    if (numbers.size() <= 1)
        askForNumbers(series);
    return grant;
}

void Journal::askForNumbers(const QString &series)
{
    if (m_numbersAsked.value(series) > 0)
        return;
    ++m_numbersAsked[series];
    const auto handOff = std::make_shared<NumberHandOff>();
    handOff->waitFor(0);
    QMetaObject::invokeMethod(
        m_keeper, [keeper = m_keeper, series, handOff] { keeper->takeNumbers(series, SpoolKeeper::ClaimedAhead, handOff); },
        Qt::QueuedConnection);
}

void Journal::answered(const QString &series)
{
    if (--m_numbersAsked[series] <= 0)
        m_numbersAsked.remove(series);
}

void Journal::holdNumbers(const QString &series, const QList<qint64> &numbers)
{
    if (numbers.isEmpty())
        return;
    if (m_stopped) {
        // Given to no one: a gap, never a number twice.
        qWarning("morvelt: %lld board numbers of the series %s came after the journal closed; they are never given",
                 qlonglong(numbers.size()), qPrintable(series));
        return;
    }
    QList<qint64> &held = m_numbers[series];
    held.append(numbers);
    std::sort(held.begin(), held.end());
}

void Journal::setSpoolState(const SpoolState &state)
{
    m_state.spool = state;
    if (m_state.late > 0 && state.handled >= m_lastLate)
        m_state.late = 0;
    emit stateChanged(m_state);
}

void Journal::setFault(const JournalFault &fault)
{
    m_state.fault = fault;
    m_state.checked = true;
    emit stateChanged(m_state);
}

JournalState Journal::finish(int ms)
{
    if (m_stopped)
        return m_state;
    // Counted after this call, not before it.
    const qint64 asked = ++m_asked;
    QMetaObject::invokeMethod(m_keeper, [keeper = m_keeper, asked] { keeper->recount(asked); }, Qt::QueuedConnection);
    const auto done = [this, asked] {
        return m_state.spool.asked >= asked && m_state.spool.waiting == 0 && m_state.unsafe() == 0;
    };
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        connect(this, &Journal::stateChanged, &loop, [&loop, &done] {
            if (done())
                loop.quit();
        });
        QMetaObject::invokeMethod(m_writer, &JournalWriter::writeWaiting, Qt::QueuedConnection);
        loop.exec();
    }
    return m_state;
}

bool Journal::shutDown(int ms)
{
    if (m_stopped)
        return true;
    // Numbers on their way here go back too: a moment for them.
    if (!m_numbersAsked.isEmpty()) {
        QEventLoop loop;
        QTimer::singleShot(HandOffMs, &loop, &QEventLoop::quit);
        const auto check = [this, &loop] {
            if (m_numbersAsked.isEmpty())
                loop.quit();
        };
        connect(m_keeper, &SpoolKeeper::numbersTaken, &loop, check, Qt::QueuedConnection);
        connect(m_keeper, &SpoolKeeper::numbersRefused, &loop, check, Qt::QueuedConnection);
        loop.exec();
    }
    m_stopped = true;
    m_pause.stop();
    // Numbers taken ahead and not used go back for the next bench.
    const QHash<QString, QList<qint64>> unused = std::exchange(m_numbers, {});
    const QDeadlineTimer deadline(ms);
    // The keeper first: its records are in the spool by the time it stops.
    // Each thread ends itself once its last work is done: a quit from here
    // could end its event loop before the work posted to it ran.
    QMetaObject::invokeMethod(
        m_keeper,
        [keeper = m_keeper, unused] {
            for (auto it = unused.cbegin(); it != unused.cend(); ++it)
                keeper->returnNumbers(it.key(), it.value());
            keeper->stop();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        m_writer,
        [writer = m_writer] {
            writer->stop();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    const bool keeperStopped = m_keeperThread->wait(deadline);
    const bool writerStopped = m_writerThread->wait(deadline);
    // A thread that does not stop is left as it is, never destroyed while
    // it runs.
    if (keeperStopped)
        delete m_keeperThread;
    if (writerStopped)
        delete m_writerThread;
    return keeperStopped && writerStopped;
}

// ---- the day's count (day_count.h) ----

void Journal::countDay()
{
    if (m_stopped)
        return;
    // The firmware is read on the keeper's thread, and the key goes from
    // there to the writer after those of the presses kept before.
    QMetaObject::invokeMethod(
        m_keeper, [keeper = m_keeper, key = DayKey{m_host, m_bench, {}}] { keeper->countDayOfLaunchFile(key); },
        Qt::QueuedConnection);
}

// ---- end of the day's count ----

} // namespace morvelt
