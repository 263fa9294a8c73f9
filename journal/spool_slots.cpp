// The slots of an order that this PC holds: one is taken, committed,
// before a press of the order may run.
#include "spool.h"

#include "journal_database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace morvelt {

// Adds to what is held already: 3 held and 5 more make 8.
bool Spool::holdSlots(qint64 release, qint64 count, QString *error)
{
    return exec(QStringLiteral("INSERT INTO held_slots (release_id, count) VALUES (?, ?)"
                               " ON CONFLICT (release_id) DO UPDATE SET count = count + excluded.count"),
                {release, count}, error);
}

// False means that the database failed, and *taken is then not written; no slot left is a true
// return with *taken false.
bool Spool::takeSlot(qint64 release, bool *taken, QString *error)
{
    QSqlQuery query(m_connection->database());
    // The test and the decrement are one statement, so two takers cannot both have the last slot,
    // and the count does not pass below zero here.
    query.prepare(QStringLiteral("UPDATE held_slots SET count = count - 1 WHERE release_id = ? AND count > 0"));
    query.addBindValue(release);
    if (!query.exec()) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    *taken = query.numRowsAffected() == 1;
    return true;
}

qint64 Spool::heldSlots(qint64 release)
{
    QSqlQuery query(m_connection->database());
    // The sum over no rows is NULL, made 0 here: a release without a row holds 0, which leaves -1
    // to mean a failed read.
    query.prepare(QStringLiteral("SELECT coalesce(sum(count), 0) FROM held_slots WHERE release_id = ?"));
    query.addBindValue(release);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

bool Spool::takeAllSlots(qint64 release, qint64 *count, QString *error)
{
    // Read and zeroed in one transaction, as a slot taken in between would be counted in *count as
    // well. *count is written before the commit, so it holds good only where the call returns
    // true.
    return writeTransaction(
        [&](QString *why) {
            *count = heldSlots(release);
            return *count >= 0
                && exec(QStringLiteral("UPDATE held_slots SET count = 0 WHERE release_id = ?"), {release}, why);
        },
        error);
}

} // namespace morvelt
