#include "day_count.h"

#include "firmware.h"
#include "journal_database.h"
#include "launch_file.h"

#include <QDir>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

namespace {

// The outcome of a good press, as the journal's outcome column has it: the
// one message, «Готово», and no launch file error.
const QString GoodOutcome = QStringLiteral("Готово");

// How many ids one statement asks after.
constexpr int IdsAStatement = 500;

// The count looks again at least this often: a clock set anew, or a PC
// that slept through midnight, shows the new day within this time.
constexpr qint64 LongestLookMs = 15 * 60 * 1000;

qint64 startOf(QDate day)
{
    return day.startOfDay().toMSecsSinceEpoch();
}

bool fail(const QSqlError &sqlError, QString *error)
{
    *error = sqlErrorText(sqlError);
    return false;
}

} // namespace

bool isGoodPress(const PressRecord &record)
{
    return record.outcome() == GoodOutcome;
}

QString launchFileFirmwareSha256()
{
    // Read as a press reads it; a launch file that cannot be read makes a
    // record with no firmware, as the press would.
    const LaunchFileLines launch = readLaunchLines();
    if (!launch.ok())
        return {};
    PressRecord record;
    record.firmware = readFirmware(launch.lines.commandLine, QDir::currentPath());
    return record.firmwareSha256();
}

qint64 DayCounter::msToNextDay(const QDateTime &now)
{
    // A second past midnight, so that the day has surely turned.
    return qMin(now.msecsTo(now.date().addDays(1).startOfDay()) + 1000, LongestLookMs);
}

QString DayCounter::keyText(const DayKey &key, QDate day)
{
    return key.host + u'\n' + QString::number(key.bench) + u'\n' + key.firmwareSha256 + u'\n'
        + day.toString(Qt::ISODate);
}

QString DayCounter::keyOf(const PressRecord &record)
{
    return keyText({record.host, record.bench, record.firmwareSha256()},
                   QDateTime::fromMSecsSinceEpoch(record.startedMs).date());
}

void DayCounter::forgetSpool()
{
    m_spooled.clear();
    m_lastPlace = 0;
}

bool DayCounter::readSpool(Spool &spool, QString *error)
{
    // The new records first, then which of all are still there: a record
    // that joins in between is read the next time.
    const QList<Spool::Entry> added = spool.after(m_lastPlace, error);
    if (!error->isEmpty())
        return false;
    for (const Spool::Entry &entry : added) {
        m_spooled.insert(entry.seq, {entry.record.id, keyOf(entry.record), isGoodPress(entry.record)});
        m_lastPlace = qMax(m_lastPlace, entry.seq);
    }
    const QList<qint64> places = spool.places(error);
    if (!error->isEmpty())
        return false;
    const QSet<qint64> there(places.cbegin(), places.cend());
    // Gone into the journal, or set aside.
    for (auto it = m_spooled.begin(); it != m_spooled.end();)
        it = there.contains(it.key()) ? std::next(it) : m_spooled.erase(it);
    return true;
}

bool DayCounter::countJournal(QSqlDatabase &db, const QDate &day, const QList<Spooled *> &spooled, DayCount *count,
                              QSet<QString> *inJournal, QString *error)
{
    // The count and the records of the spool found in the journal are read
    // in one snapshot, where there are records to look for.
    const bool snapshot = !spooled.isEmpty();
    if (snapshot && !db.transaction())
        return fail(db.lastError(), error);
    bool ok = true;
    if (snapshot && db.driverName() != u"QSQLITE") {
        QSqlQuery isolation(db);
        ok = isolation.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"))
            || fail(isolation.lastError(), error);
    }
    if (ok) {
        QSqlQuery query(db);
        ok = query.prepare(QStringLiteral("SELECT count(*), coalesce(sum(CASE WHEN outcome = ? THEN 1 ELSE 0 END), 0)"
                                          " FROM presses WHERE host = ? AND bench = ? AND firmware_sha256 = ?"
                                          " AND started_ms >= ? AND started_ms < ?"));
        query.addBindValue(GoodOutcome);
        query.addBindValue(m_key.host);
        query.addBindValue(m_key.bench);
        // The journal has an empty text where a press named no firmware
        // file: never NULL, which no = would find.
        query.addBindValue(m_key.firmwareSha256.isNull() ? QStringLiteral("") : m_key.firmwareSha256);
        query.addBindValue(startOf(day));
        query.addBindValue(startOf(day.addDays(1)));
        ok = (ok && query.exec() && query.next()) || fail(query.lastError(), error);
        if (ok) {
            count->good = query.value(1).toInt();
            count->failed = query.value(0).toInt() - count->good;
        }
    }
    for (qsizetype from = 0; ok && from < spooled.size(); from += IdsAStatement) {
        const QList<Spooled *> some = spooled.mid(from, IdsAStatement);
        QStringList marks;
        marks.fill(QStringLiteral("?"), some.size());
        QSqlQuery query(db);
        ok = query.prepare(QStringLiteral("SELECT id FROM presses WHERE id IN (%1)").arg(marks.join(u',')));
        for (const Spooled *record : some)
            query.addBindValue(record->id);
        ok = (ok && query.exec()) || fail(query.lastError(), error);
        while (ok && query.next())
            inJournal->insert(query.value(0).toString());
    }
    if (snapshot && !(ok ? db.commit() : db.rollback()) && ok)
        ok = fail(db.lastError(), error);
    return ok;
}

DayCount DayCounter::count(QSqlDatabase *journal, Spool *spool, const QDateTime &now)
{
    const QDate today = now.date();
    if (m_figuresDay != today) {
        m_journalFigures.clear();
        m_figuresDay = today;
    }
    // A spool that cannot be read now stands as last read.
    QString error;
    if (spool && !readSpool(*spool, &error))
        qWarning("morvelt: the day's presses cannot be counted in the journal's spool now: %s", qPrintable(error));

    const QString wanted = keyText(m_key, today);
    QList<Spooled *> spooled;
    for (Spooled &record : m_spooled)
        if (record.key == wanted)
            spooled.append(&record);

    DayCount figure;
    QSet<QString> inJournal;
    error.clear();
    m_missedJournal = !journal || !countJournal(*journal, today, spooled, &figure, &inJournal, &error);
    if (m_missedJournal) {
        if (journal)
            qWarning("morvelt: the day's presses cannot be counted in the journal now: %s", qPrintable(error));
        figure = m_journalFigures.value(wanted);
    } else {
        m_journalFigures.insert(wanted, figure);
        for (Spooled *record : std::as_const(spooled))
            record->inJournal = inJournal.contains(record->id);
    }
    DayCount count = figure;
    for (const Spooled *record : std::as_const(spooled))
        if (!record->inJournal)
            ++(record->good ? count.good : count.failed);
    return count;
}

void DayCounter::moved(const QList<Spool::Entry> &entries, const QList<qint64> &places)
{
    // The figures known stay true while the journal cannot be read. A
    // record that a figure has already (written before, and left in the
    // spool) is not added again.
    const QSet<qint64> movedPlaces(places.cbegin(), places.cend());
    for (const Spool::Entry &entry : entries) {
        if (!movedPlaces.contains(entry.seq))
            continue;
        const bool counted = m_spooled.take(entry.seq).inJournal;
        const auto figure = m_journalFigures.find(keyOf(entry.record));
        if (!counted && figure != m_journalFigures.end())
            ++(isGoodPress(entry.record) ? figure->good : figure->failed);
    }
}

} // namespace morvelt
