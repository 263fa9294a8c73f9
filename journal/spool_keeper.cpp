#include "spool_keeper.h"

#include "board_placeholder.h"
#include "firmware.h"
#include "journal_settings.h"
#include "launch_file.h"

#include <QDir>
#include <QFileInfo>


namespace morvelt {

namespace {

// SQLite's "database is locked" and "database table is locked": another
// connection holds what this one needs, for now.
bool isBusyError(const QString &error)
{
    return error.contains(QLatin1String("is locked"));
}

} // namespace

SpoolKeeper::SpoolKeeper(const QString &path)
    : m_path(path)
    , m_owner(Spool::thisOwner())
{
}

void SpoolKeeper::start()
{
    m_retry = new QTimer(this);
    m_retry->setInterval(RetryMs);
    connect(m_retry, &QTimer::timeout, this, &SpoolKeeper::retryInDanger);
    m_releaseWait = new QTimer(this);
    m_releaseWait->setSingleShot(true);
    m_releaseWait->setInterval(ReleaseWaitMs);
    connect(m_releaseWait, &QTimer::timeout, this, &SpoolKeeper::releasesHeard);
    m_markRetry = new QTimer(this);
    m_markRetry->setSingleShot(true);
    m_markRetry->setInterval(MarkRetryMs);
    connect(m_markRetry, &QTimer::timeout, this, &SpoolKeeper::markPress);
    openSpool();
    QString error;
    if (m_spool.isOpen() && m_spool.endMarksOfGone(&error) < 0)
        qWarning("morvelt: the presses left under way in the spool cannot be ended: %s", qPrintable(error));
    if (m_spool.isOpen() && !m_spool.knownReleases(&m_releases, &error))
        qWarning("morvelt: the releases kept in the spool cannot be read: %s", qPrintable(error));
    // A line that asks for releases and cannot say so clearly is taken at
    // its word: unreleased folders are refused.
    const std::optional<bool> required = readReleaseRequired(&error);
    if (!required)
        qWarning("morvelt: %s; presses in folders never released are refused", qPrintable(error));
    m_releaseRequired = required.value_or(true);
    m_folder = QFileInfo(QDir::currentPath()).canonicalFilePath();
    showRelease();
    // The writer reads what waits from its start on.
    emit ready();
    publish();
}

bool SpoolKeeper::openSpool()
{
    if (m_spool.isOpen())
        return true;
    const QString connection = QStringLiteral("spool");
    QString error;
    bool damaged = false;
    if (m_spool.open(m_path, connection, &error, &damaged))
        return true;
    m_spool.close();
    if (damaged) {
        QString keptAs;
        const int saved = Spool::salvage(m_path, &keptAs, &error);
        qWarning("morvelt: the journal's spool %s was damaged: %d records saved from it, the damaged file kept "
                 "as %s",
                 qPrintable(m_path), qMax(0, saved), qPrintable(keptAs));
        if (saved >= 0)
            m_state.salvaged = keptAs;
        if (saved >= 0 && m_spool.open(m_path, connection, &error)) {
            emit replaced();
            return true;
        }
        m_spool.close();
    }
    m_state.fault = error;
    return false;
}

void SpoolKeeper::begin(PressRecord record, const QByteArray &commandLine, const QByteArray &written,
                        std::shared_ptr<HandOff> handOff)
{
    if (!m_releasesHeard) {
        m_beginning = Beginning{std::move(record), commandLine, written, std::move(handOff)};
        if (!m_releaseWait->isActive())
            m_releaseWait->start();
        return;
    }
    record.firmware = readFirmware(commandLine, record.folder);
    // What the press would run, read here as it runs: the window's thread
    // reads no file of it.
    const QString folder = QFileInfo(record.folder).canonicalFilePath();
    const ReleaseCheck check =
        checkRelease(m_releases.value(folder), folder, readReleaseContent(written, folder), m_releaseRequired);
    if (!check.refusal.isEmpty()) {
        handOff->refuse(check.refusal, record.firmware);
        return;
    }
    record.releaseId = check.releaseId;
    record.releaseFingerprint = check.fingerprint;
    // A press of an order holds one of its slots, committed in the spool,
    // before it may run: the good boards never pass the quantity.
    ReleaseCheck held = check;
    for (const Release &release : m_releases.value(folder)) {
        if (release.id != check.releaseId || release.quantity <= 0)
            continue;
        bool taken = false;
        QString error;
        if (!openSpool() || !m_spool.takeSlot(release.id, &taken, &error))
            qWarning("morvelt: a slot of the order %s cannot be taken from the spool: %s", qPrintable(release.order),
                     qPrintable(error.isEmpty() ? m_state.fault : error));
        askForSlots(release.id);
        if (!taken) {
            handOff->refuse(m_ordersDone.contains(release.id) ? orderDoneText(release.order, release.quantity)
                                : m_ordersGivenOut.contains(release.id)
                                ? orderGivenOutText(release.order, m_ordersGivenOut.value(release.id), release.quantity)
                                : orderNoSlotText(release.order),
                            record.firmware);
            return;
        }
        record.orderSlot = held.orderSlot = true;
    }
    handOff->setRelease(held);
    // One press at a time: a mark still tried is of a press given up.
    m_marking = Marking{record, handOff};
    markPress();
}

void SpoolKeeper::markPress()
{
    if (!m_marking)
        return;
    QString error;
    const bool marked = openSpool() && m_spool.mark(m_marking->record, m_owner, &error);
    // Another Morvelt of this user holds the spool longer than a
    // connection waits: tried again while the press waits for it.
    if (!marked && isBusyError(error) && m_marking->handOff->waitedFor()) {
        m_markRetry->start();
        return;
    }
    const Marking marking = *std::exchange(m_marking, std::nullopt);
    if (!marked)
        qWarning("morvelt: the press cannot be marked in the journal's spool, and does not run: %s",
                 qPrintable(error.isEmpty() ? m_state.fault : error));
    // A mark that comes after the press stopped waiting stands until the
    // refusal's record replaces it, next in line.
    marking.handOff->done(marked, marking.record.firmware, error.isEmpty() ? m_state.fault : error);
}

void SpoolKeeper::keep(const PressRecord &record, qint64 serial, std::shared_ptr<HandOff> handOff)
{
    m_state.handled = serial;
    // The press gave up on its mark: the record takes its place, and its
    // slot, if it took one, is the next press's.
    if (m_marking && m_marking->record.id == record.id) {
        if (m_marking->record.orderSlot && !record.orderSlot) {
            PressRecord given = record;
            given.orderSlot = true;
            given.releaseId = m_marking->record.releaseId;
            giveSlotBack(given);
        }
        m_marking.reset();
        m_markRetry->stop();
    }
    giveSlotBack(record);
    m_inDanger.append(record);
    const bool kept = keepInDanger();
    // Said once it is in the file, or once it is known not to be; counted
    // after.
    // The bench's next press takes the number again, or not, as the spool
    // now holds it: told before the press hears that its record is kept,
    // so that the next press seldom waits for it.
    if (record.board.given()) {
        QString error;
        const QList<WaitingRetry> retries = m_spool.isOpen() ? m_spool.retriesOf(record.bench, &error)
                                                             : QList<WaitingRetry>{};
        if (!error.isEmpty())
            qWarning("morvelt: the board numbers that wait for a retry cannot be read: %s", qPrintable(error));
        emit retriesWaiting(record.bench, retries, true);
    }
    handOff->done(kept);
    if (kept)
        emit recordsKept();
    publish();
}

void SpoolKeeper::readRetries(int bench)
{
    QString error;
    const QList<WaitingRetry> retries = openSpool() ? m_spool.retriesOf(bench, &error) : QList<WaitingRetry>{};
    if (!error.isEmpty())
        qWarning("morvelt: the board numbers that wait for a retry cannot be read: %s", qPrintable(error));
    emit retriesWaiting(bench, retries, false);
}

void SpoolKeeper::seriesRuleRead(const QString &series, bool retry)
{
    QString error;
    if (!openSpool() || !m_spool.setSeriesRetry(series, retry, &error))
        qWarning("morvelt: the rule of the series %s for a failed press's number cannot be kept in the spool: %s",
                 qPrintable(series), qPrintable(error.isEmpty() ? m_state.fault : error));
}

void SpoolKeeper::takeNumbers(const QString &series, int count, std::shared_ptr<NumberHandOff> handOff)
{
    NumberHandOff::Answer taken;
    QString error;
    if (!openSpool() || !m_spool.takeNumbers(series, count, &taken.numbers, &error)) {
        taken.refusal = {BoardNumberGrant::Result::SpoolFault, -1, error.isEmpty() ? m_state.fault : error};
        answer(series, handOff, taken);
        return;
    }
    if (taken.numbers.isEmpty())
        m_waitingForNumbers[series].append(handOff);
    else
        answer(series, handOff, taken);
    // The writer tops the spool's numbers up while the journal answers: one
    // ask of a series at a time, so that asks made while a block is on its
    // way (the bench's start, its first press) take one block, not two.
    if (!m_asking.contains(series)) {
        m_asking.insert(series);
        emit numbersLow(series, taken.numbers.isEmpty() ? 0 : qMax<qint64>(0, m_spool.heldNumbers(series)));
    }
}

void SpoolKeeper::answer(const QString &series, const std::shared_ptr<NumberHandOff> &handOff,
                         const NumberHandOff::Answer &answer)
{
    if (handOff->give(answer))
        return;
    if (!answer.numbers.isEmpty())
        emit numbersTaken(series, answer.numbers);
    else
        emit numbersRefused(series, answer.refusal);
}

void SpoolKeeper::leave(const LeavingSpool &records)
{
    QString error;
    bool done = openSpool() && (records.written.isEmpty() || m_spool.remove(records.written, &error));
    for (const auto &[seq, why] : records.setAside)
        done = done && m_spool.setAside(seq, why, &error);
    if (!done) {
        qWarning("morvelt: the journal's spool cannot be changed now: %s",
                 qPrintable(error.isEmpty() ? m_state.fault : error));
        if (isDamagedFileError(error))
            spoolDamaged();
    }
    publish();
    emit tookOut(done);
}

void SpoolKeeper::blockReserved(const QString &series, qint64 first, qint64 last)
{
    // Reserved but not held, where the spool fails now: those numbers are
    // never given out, and the journal says who reserved them.
    QString error;
    if (!openSpool() || !m_spool.holdNumbers(series, first, last, &error)) {
        qWarning("morvelt: the board numbers %lld to %lld of the series %s cannot be held in the spool: %s",
                 first, last, qPrintable(series), qPrintable(error.isEmpty() ? m_state.fault : error));
        blockRefused(series, {BoardNumberGrant::Result::SpoolFault, -1, error.isEmpty() ? m_state.fault : error});
        return;
    }
    blockHeld(series);
}

void SpoolKeeper::blockHeld(const QString &series)
{
    m_asking.remove(series);
    const QList<std::shared_ptr<NumberHandOff>> waiting = m_waitingForNumbers.take(series);
    for (const std::shared_ptr<NumberHandOff> &handOff : waiting)
        takeNumbers(series, ClaimedAhead, handOff);
}

void SpoolKeeper::blockRefused(const QString &series, const BoardNumberGrant &why)
{
    m_asking.remove(series);
    const QList<std::shared_ptr<NumberHandOff>> waiting = m_waitingForNumbers.take(series);
    NumberHandOff::Answer none;
    none.refusal = why;
    for (const std::shared_ptr<NumberHandOff> &handOff : waiting)
        answer(series, handOff, none);
}

void SpoolKeeper::releasesRead(const QString &folder, const QList<Release> &releases)
{
    QString error;
    if (!openSpool() || !m_spool.keepReleases(folder, releases, &error))
        qWarning("morvelt: the releases of %s cannot be kept in the spool: %s", qPrintable(folder),
                 qPrintable(error.isEmpty() ? m_state.fault : error));
    m_releases.insert(folder, releases);
    for (const Release &release : releases)
        if (release.isOpen() && release.quantity > 0 && folder == m_folder)
            askForSlots(release.id);
    showRelease();
    if (folder == m_folder)
        releasesHeard();
}

void SpoolKeeper::releasesUnknown()
{
    releasesHeard();
}

void SpoolKeeper::releasesHeard()
{
    m_releasesHeard = true;
    if (m_releaseWait)
        m_releaseWait->stop();
    if (std::optional<Beginning> waiting = std::exchange(m_beginning, std::nullopt))
        begin(std::move(waiting->record), waiting->commandLine, waiting->written, std::move(waiting->handOff));
}

void SpoolKeeper::giveSlotBack(const PressRecord &record)
{
    if (!record.orderSlot || record.outcome() == u"Готово")
        return;
    QString error;
    if (!openSpool() || !m_spool.holdSlots(record.releaseId, 1, &error))
        qWarning("morvelt: the order's slot of a press that did not end «Готово» cannot go back to the spool: %s",
                 qPrintable(error.isEmpty() ? m_state.fault : error));
}

void SpoolKeeper::askForSlots(qint64 release)
{
    if (m_closing || m_askingSlots.contains(release) || !m_spool.isOpen())
        return;
    const qint64 held = m_spool.heldSlots(release);
    if (held < 0 || held >= 2)
        return;
    m_askingSlots.insert(release);
    emit slotsLow(release, held);
}

void SpoolKeeper::slotsReserved(qint64 release, qint64 count)
{
    m_askingSlots.remove(release);
    m_ordersGivenOut.remove(release);
    QString error;
    // Taken and not held, where the spool fails now: the order's listing
    // shows them given to this PC.
    if (!openSpool() || !m_spool.holdSlots(release, count, &error))
        qWarning("morvelt: %lld slots of an order cannot be held in the spool: %s", count,
                 qPrintable(error.isEmpty() ? m_state.fault : error));
}

void SpoolKeeper::slotsDone(qint64 release, bool done, qint64 good)
{
    m_askingSlots.remove(release);
    if (done)
        m_ordersDone.insert(release);
    else
        m_ordersGivenOut.insert(release, good);
}

void SpoolKeeper::slotsRefused(qint64 release)
{
    m_askingSlots.remove(release);
}

void SpoolKeeper::returnSlots()
{
    // Closing: no more are asked for.
    m_closing = true;
    for (const Release &release : m_releases.value(m_folder)) {
        if (!release.isOpen() || release.quantity <= 0)
            continue;
        qint64 count = 0;
        QString error;
        if (openSpool() && m_spool.takeAllSlots(release.id, &count, &error) && count > 0) {
            emit slotsToReturn(release.id, count);
            return;
        }
        break;
    }
    emit slotsSettled();
}

void SpoolKeeper::slotsReturned(qint64 release, qint64 count, bool returned)
{
    QString error;
    if (!returned && (!openSpool() || !m_spool.holdSlots(release, count, &error)))
        qWarning("morvelt: %lld slots of an order could neither go back to the journal nor stay in the spool: %s",
                 count, qPrintable(error.isEmpty() ? m_state.fault : error));
    emit slotsSettled();
}

void SpoolKeeper::showRelease()
{
    Release shown;
    for (const Release &release : m_releases.value(m_folder))
        if (release.isOpen()) {
            shown = release;
            break;
        }
    emit releaseInForce(shown);
}

void SpoolKeeper::topUpForLaunchFile()
{
    const LaunchFileLines launch = readLaunchLines();
    if (!launch.ok())
        return;
    const BoardPlaceholders places(launch.lines.commandLine);
    if (!places.asked() || !places.error().isEmpty())
        return;
    // Asked without waiting: the numbers go on to the bench as they come.
    const auto handOff = std::make_shared<NumberHandOff>();
    handOff->waitFor(0);
    takeNumbers(places.series(), ClaimedAhead, handOff);
}

void SpoolKeeper::returnNumbers(const QString &series, const QList<qint64> &numbers)
{
    QString error;
    // Where they cannot go back, they are given to no one: a gap, never a
    // number twice.
    if (!numbers.isEmpty() && (!openSpool() || !m_spool.returnNumbers(series, numbers, &error)))
        qWarning("morvelt: %lld board numbers of the series %s cannot go back to the spool: %s",
                 qlonglong(numbers.size()), qPrintable(series), qPrintable(error));
}

void SpoolKeeper::retryInDanger()
{
    const qsizetype before = m_inDanger.size();
    keepInDanger();
    publish();
    if (m_inDanger.size() < before)
        emit recordsKept();
}

bool SpoolKeeper::keepInDanger()
{
    // In order: what could not be kept before goes first.
    QString error;
    while (!m_inDanger.isEmpty() && openSpool()) {
        if (!m_spool.add(m_inDanger.first(), &error)) {
            qWarning("morvelt: a record cannot be kept in the journal's spool now: %s", qPrintable(error));
            m_state.fault = error;
            if (isDamagedFileError(error))
                spoolDamaged();
            break;
        }
        m_inDanger.removeFirst();
    }
    if (m_inDanger.isEmpty()) {
        m_state.fault.clear();
        m_retry->stop();
    } else if (!m_retry->isActive()) {
        m_retry->start();
    }
    return m_inDanger.isEmpty();
}

void SpoolKeeper::recount(qint64 asked)
{
    m_state.asked = qMax(m_state.asked, asked);
    publish();
}

void SpoolKeeper::spoolDamaged()
{
    m_spool.close();
    QString keptAs, error;
    if (const int saved = Spool::salvage(m_path, &keptAs, &error); saved >= 0) {
        qWarning("morvelt: the journal's spool %s was damaged: %d records saved from it, the damaged file kept as "
                 "%s",
                 qPrintable(m_path), saved, qPrintable(keptAs));
        m_state.salvaged = keptAs;
    } else {
        qWarning("morvelt: the journal's spool %s is damaged: %s", qPrintable(m_path), qPrintable(error));
        m_state.fault = error;
    }
    if (openSpool())
        emit replaced();
    publish();
}

void SpoolKeeper::publish()
{
    SpoolState state = m_state;
    state.inDanger = int(m_inDanger.size());
    if (m_spool.isOpen()) {
        const int waiting = m_spool.size(), setAside = m_spool.setAsideCount();
        // What cannot be counted stands as last counted, and is said.
        if (waiting >= 0 && setAside >= 0) {
            state.waiting = waiting;
            state.setAside = setAside;
        } else {
            state.waiting = m_lastPublished.waiting;
            state.setAside = m_lastPublished.setAside;
            if (state.fault.isEmpty())
                state.fault = QStringLiteral("the spool cannot be read now");
        }
    } else if (state.fault.isEmpty()) {
        state.fault = QStringLiteral("the spool cannot be opened");
    }
    if (m_published && state == m_lastPublished)
        return;
    m_lastPublished = state;
    m_published = true;
    emit stateChanged(state);
}

void SpoolKeeper::stop()
{
    // Whoever still waits for numbers hears that none come.
    for (const QString &series : m_waitingForNumbers.keys())
        blockRefused(series, {BoardNumberGrant::Result::NotInTime, -1, {}});
    if (m_retry)
        m_retry->stop();
    if (m_markRetry)
        m_markRetry->stop();
    m_marking.reset();
    m_spool.close();
}

} // namespace morvelt
