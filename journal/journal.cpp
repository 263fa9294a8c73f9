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
    qRegisterMetaType<LeavingSpool>();
    qRegisterMetaType<WaitingRetry>();
    qRegisterMetaType<QList<WaitingRetry>>();
    qRegisterMetaType<Release>();
    qRegisterMetaType<QList<Release>>();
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
    connect(self->m_writer, &JournalWriter::spoolDamaged, self->m_keeper, &SpoolKeeper::spoolDamaged);
    // Whoever commits in the spool wakes the writer; what the writer has
    // written leaves the spool through the keeper.
    connect(self->m_keeper, &SpoolKeeper::recordsKept, self->m_writer, &JournalWriter::recordAdded);
    connect(self->m_writer, &JournalWriter::leave, self->m_keeper, &SpoolKeeper::leave);
    connect(self->m_keeper, &SpoolKeeper::tookOut, self->m_writer, &JournalWriter::tookOut);
    connect(self->m_writer, &JournalWriter::faultChanged, self, &Journal::setFault);
    connect(self->m_writer, &JournalWriter::releasesRead, self->m_keeper, &SpoolKeeper::releasesRead);
    connect(self->m_writer, &JournalWriter::releasesUnknown, self->m_keeper, &SpoolKeeper::releasesUnknown);
    connect(self->m_keeper, &SpoolKeeper::slotsLow, self->m_writer, &JournalWriter::reserveSlots);
    connect(self->m_writer, &JournalWriter::slotsReserved, self->m_keeper, &SpoolKeeper::slotsReserved);
    connect(self->m_writer, &JournalWriter::slotsDone, self->m_keeper, &SpoolKeeper::slotsDone);
    connect(self->m_writer, &JournalWriter::slotsRefused, self->m_keeper, &SpoolKeeper::slotsRefused);
    connect(self->m_keeper, &SpoolKeeper::slotsToReturn, self->m_writer, &JournalWriter::returnSlots);
    connect(self->m_writer, &JournalWriter::slotsReturned, self->m_keeper, &SpoolKeeper::slotsReturned);
    connect(self->m_keeper, &SpoolKeeper::releaseInForce, self, [self](const Release &release) {
        self->m_release = release;
        emit self->releaseChanged(release);
    });
    connect(self->m_keeper, &SpoolKeeper::numbersLow, self->m_writer, &JournalWriter::reserveNumbers);
    connect(self->m_writer, &JournalWriter::blockReserved, self->m_keeper, &SpoolKeeper::blockReserved);
    connect(self->m_writer, &JournalWriter::blockHeld, self->m_keeper, &SpoolKeeper::blockHeld);
    connect(self->m_writer, &JournalWriter::blockRefused, self->m_keeper, &SpoolKeeper::blockRefused);
    connect(self->m_writer, &JournalWriter::seriesRuleRead, self->m_keeper, &SpoolKeeper::seriesRuleRead);
    connect(self->m_keeper, &SpoolKeeper::retriesWaiting, self, &Journal::setRetries);
    connect(self->m_keeper, &SpoolKeeper::numbersTaken, self, [self](const QString &series, const QList<qint64> &numbers) {
        self->answered(series);
        self->holdNumbers(series, numbers);
    });
    connect(self->m_keeper, &SpoolKeeper::numbersRefused, self,
            [self](const QString &series, const BoardNumberGrant &why) {
                self->answered(series);
                // Kept for the press that waits, or the next; a stop says
                // nothing of the series.
                if (why.result != BoardNumberGrant::Result::NotInTime && !self->m_stopped)
                    self->m_refusals.insert(series, why);
            });
    // The day's count, from the writer alone.
    qRegisterMetaType<DayKey>();
    qRegisterMetaType<DayCount>();
    connect(self->m_writer, &JournalWriter::dayCounted, self, &Journal::dayCounted);

    self->m_writerThread->start();
    self->m_keeperThread->start();
    self->topUpNumbers();
    self->setBench(self->m_bench);
    return journal;
}

void Journal::setBench(int bench)
{
    m_bench = bench;
    m_retriesKnown = false;
    if (m_stopped)
        return;
    QMetaObject::invokeMethod(m_keeper, [keeper = m_keeper, bench] { keeper->readRetries(bench); },
                              Qt::QueuedConnection);
}

void Journal::setRetries(int bench, const QList<WaitingRetry> &retries, bool afterPress)
{
    if (afterPress)
        m_endsUnheard = qMax(0, m_endsUnheard - 1);
    if (bench != m_bench || (afterPress && !m_retriesKnown))
        return;
    m_retries.clear();
    for (const WaitingRetry &retry : retries)
        m_retries.insert(retry.series, retry);
    m_retriesKnown = true;
}

Journal::~Journal()
{
    shutDown(1000);
}

QString Journal::notOnRecordRefusal(const QString &detail)
{
    QString text = QStringLiteral("Нажатие не удалось вовремя записать в журнал на диске этого компьютера, поэтому "
                                  "программирование не начато. Нажмите ещё раз.");
    if (!detail.isEmpty())
        text += QStringLiteral(" (%1)").arg(detail);
    return text;
}

PressRecord Journal::beginRecord(const QDateTime &started, const QString &folder) const
{
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = started.toMSecsSinceEpoch();
    record.endedMs = record.startedMs;
    record.host = m_host;
    record.bench = m_bench;
    record.user = m_user;
    record.folder = folder;
    return record;
}

PressMark Journal::pressStarted(const PressStart &start, int waitMs)
{
    if (m_stopped)
        return {};
    // The press's one record, begun here: as its mark, with the board
    // number and the firmware the keeper reads, it is committed in the
    // spool before the command may run; the press completes it at its end.
    m_press = beginRecord(start.started, start.folder);
    m_press.title = decodeLaunchText(start.title);
    m_press.titleBytes = start.title;
    m_press.commandLine = decodeLaunchText(start.commandLine);
    m_press.commandLineBytes = start.commandLine;
    m_press.runEnd = QStringLiteral("interrupted");
    m_press.board = start.board;
    m_mark = std::make_shared<HandOff>();
    QMetaObject::invokeMethod(
        m_keeper,
        [keeper = m_keeper, record = m_press, commandLine = start.commandLine, written = start.writtenLine,
         handOff = m_mark] { keeper->begin(record, commandLine, written, handOff); },
        Qt::QueuedConnection);
    return markAfter(waitMs);
}

PressMark Journal::lookAtMark()
{
    return markAfter(0);
}

PressMark Journal::markAfter(int waitMs)
{
    if (!m_mark)
        return {};
    // Looked at again and again: only the press's giving up tells the
    // keeper that nobody waits for the mark any more.
    switch (m_mark->waitFor(waitMs, HandOff::Then::LookAgain)) {
    case HandOff::Result::Kept: {
        const std::shared_ptr<HandOff> mark = std::exchange(m_mark, {});
        m_press.firmware = mark->firmware();
        m_press.releaseId = mark->release().releaseId;
        m_press.releaseFingerprint = mark->release().fingerprint;
        m_press.orderSlot = mark->release().orderSlot;
        return {};
    }
    case HandOff::Result::Refused: {
        // Not the release's: nothing marked, nothing runs; the refusal's
        // record says why.
        const std::shared_ptr<HandOff> mark = std::exchange(m_mark, {});
        m_press.firmware = mark->firmware();
        return {PressMark::State::Refused, mark->error()};
    }
    case HandOff::Result::InDanger: {
        // The order's slot it took goes back with the refusal's record.
        const std::shared_ptr<HandOff> mark = std::exchange(m_mark, {});
        m_press.releaseId = mark->release().releaseId;
        m_press.orderSlot = mark->release().orderSlot;
        return {PressMark::State::Refused, notOnRecordRefusal(mark->error())};
    }
    case HandOff::Result::Late:
        break;
    }
    return {PressMark::State::NotYet, {}};
}

QString Journal::giveUpMark()
{
    // Said once the window no longer waits: the keeper tries it no more,
    // and a mark that came meanwhile is replaced by the refusal's record.
    const std::shared_ptr<HandOff> mark = std::exchange(m_mark, {});
    const HandOff::Result result = mark ? mark->waitFor(0, HandOff::Then::GiveUp) : HandOff::Result::Late;
    if (result == HandOff::Result::Refused)
        return mark->error();
    if (result == HandOff::Result::InDanger)
        return notOnRecordRefusal(mark->error());
    return notOnRecordRefusal({});
}

void Journal::pressEnded(const PressReport &report)
{
    if (m_stopped) {
        qWarning("morvelt: a press ended after the journal closed; it is not on record");
        return;
    }
    // The record its start began; a press refused before that (its launch
    // file unread, no board number) begins its record here.
    PressRecord record = m_press.id.isEmpty() ? beginRecord(report.started, report.folder) : std::exchange(m_press, {});
    record.endedMs = report.ended.toMSecsSinceEpoch();
    // A press refused for want of a board number read its command line.
    if (!report.commandLine.isEmpty()) {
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
    // The keeper says whether the bench's next press takes the number again.
    if (record.board.given())
        ++m_endsUnheard;

    // The message waits a bounded moment for the record to be in a file;
    // past that it shows, and the window says the press is not safe yet.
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
    // The day's count takes this bench's presses of this press's firmware
    // from now on.
    QMetaObject::invokeMethod(
        m_writer, [writer = m_writer, key = DayKey{record.host, record.bench, record.firmwareSha256()}] { writer->countDay(key); },
        Qt::QueuedConnection);
}

BoardNumberGrant Journal::takeBoardNumber(const QString &series, int waitMs)
{
    if (m_stopped)
        return {BoardNumberGrant::Result::NoJournal, -1, {}};
    // Numbers on their way here join first, so that they go out in order.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // A number that waits for a retry on this bench goes before any new
    // one, the journal needed or not; until the keeper has said whether one
    // waits, the press waits.
    if (!m_retriesKnown || m_endsUnheard > 0)
        return {BoardNumberGrant::Result::NotInTime, -1, {}};
    if (const auto retry = m_retries.constFind(series); retry != m_retries.cend()) {
        const BoardNumberGrant grant{BoardNumberGrant::Result::Given, retry->number, {}, retry->attempt};
        m_retries.erase(retry);
        return grant;
    }
    if (m_numbers.value(series).isEmpty()) {
        // Why none came of a request made before: the series used up, …;
        // a journal that did not answer then and answers now is asked again.
        if (m_refusals.contains(series)) {
            const BoardNumberGrant refusal = m_refusals.take(series);
            if (refusal.result != BoardNumberGrant::Result::JournalAway
                || m_state.fault.cause != JournalFault::Cause::None)
                return refusal;
        }
        // Asked already: they come to this bench, or why not.
        if (m_numbersAsked.value(series) > 0)
            return notYet();
        // None at hand: the keeper may have to ask the journal.
        const auto handOff = std::make_shared<NumberHandOff>();
        QMetaObject::invokeMethod(
            m_keeper, [keeper = m_keeper, series, handOff] { keeper->takeNumbers(series, SpoolKeeper::ClaimedAhead, handOff); },
            Qt::QueuedConnection);
        const NumberHandOff::Answer answer = handOff->waitFor(waitMs);
        if (!answer.answered) {
            // They come to this bench all the same, for this press or its next.
            ++m_numbersAsked[series];
            return notYet();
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

BoardNumberGrant Journal::notYet() const
{
    // While the journal answers, a number may still come; while it does
    // not, the press is told so at once.
    if (m_state.fault.cause == JournalFault::Cause::Unreachable || m_state.fault.cause == JournalFault::Cause::Timeout)
        return {BoardNumberGrant::Result::JournalAway, -1, m_state.fault.detail};
    return {BoardNumberGrant::Result::NotInTime, -1, {}};
}

void Journal::topUpNumbers()
{
    // The series the launch file asks for, read on the keeper's side: its
    // numbers come before the first press needs them.
    QMetaObject::invokeMethod(m_keeper, [keeper = m_keeper] { keeper->topUpForLaunchFile(); }, Qt::QueuedConnection);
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
    // The order's slots this PC holds go back to it, a moment at most;
    // those that cannot stay in the spool for the next start.
    if (m_release.quantity > 0) {
        QEventLoop loop;
        QTimer::singleShot(qMin(ReturnSlotsMs, ms / 2), &loop, &QEventLoop::quit);
        connect(m_keeper, &SpoolKeeper::slotsSettled, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QMetaObject::invokeMethod(m_keeper, &SpoolKeeper::returnSlots, Qt::QueuedConnection);
        loop.exec();
    }
    m_stopped = true;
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
    // The launch file's firmware is read on the writer's thread, which
    // counts.
    QMetaObject::invokeMethod(
        m_writer, [writer = m_writer, key = DayKey{m_host, m_bench, {}}] { writer->countDayOfLaunchFile(key); },
        Qt::QueuedConnection);
}

// ---- end of the day's count ----

} // namespace morvelt
