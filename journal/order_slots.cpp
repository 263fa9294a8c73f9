#include "order_slots.h"

#include "journal_database.h"
#include "sql_transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

namespace {

bool logBlock(QSqlDatabase &db, qint64 release, qint64 count, const QString &host, const QString &user, qint64 nowMs,
              QString *error)
{
    QSqlQuery query(db);
    return execBound(query,
                QStringLiteral("INSERT INTO order_blocks (release_id, host, user_name, slots, at_ms) VALUES (?, ?, ?, "
                               "?, ?)"),
                {release, host, user, count, nowMs}, error);
}



} // namespace

SlotBlock reserveOrderSlots(QSqlDatabase &db, qint64 release, int count, const QString &host, const QString &user,
                            qint64 nowMs)
{
    SlotBlock block;
    for (int tries = 0; tries < 10; ++tries) {
        // SQLite's write lock from the start: the read of the counters
        // stands until they are written.
        if (!beginTransaction(db, TransactionStart::Immediate, &block.error))
            return block;
        QSqlQuery query(db);
        if (!execBound(query, QStringLiteral("SELECT next_slot, returned_slots, quantity FROM releases WHERE id = ?"),
                  {release}, &block.error)
            || !query.next()) {
            if (block.error.isEmpty())
                block.error = QStringLiteral("the journal has no release %1").arg(release);
            db.rollback();
            return block;
        }
        const qint64 next = query.value(0).toLongLong(), returned = query.value(1).toLongLong(),
                     quantity = query.value(2).toLongLong();
        query.finish();
        const qint64 left = returned + qMax<qint64>(0, quantity + 1 - next);
        if (left <= 0) {
            // Done only once the good boards are on record: the last slots
            // may be another PC's boards still, or come back from them.
            QSqlQuery good(db);
            const bool counted =
                execBound(good, QStringLiteral("SELECT count(*) FROM presses WHERE release_id = ? AND outcome = 'Готово'"),
                     {release}, &block.error)
                && good.next();
            db.rollback();
            if (!counted)
                return block;
            block.good = good.value(0).toLongLong();
            block.result = block.good >= quantity ? SlotBlock::Result::Done : SlotBlock::Result::GivenOut;
            return block;
        }
        const qint64 take = qMin<qint64>(left > qint64(count) * 8 ? count : 1, left);
        const qint64 fromReturned = qMin(take, returned);
        QSqlQuery update(db);
        if (!execBound(update,
                  QStringLiteral("UPDATE releases SET next_slot = ?, returned_slots = ? WHERE id = ? AND next_slot = ?"
                                 " AND returned_slots = ?"),
                  {next + take - fromReturned, returned - fromReturned, release, next, returned}, &block.error)) {
            db.rollback();
            // SQLite: another PC wrote since this read; read again.
            if (block.error.contains(QLatin1String("is locked")) || block.error.contains(QLatin1String("busy"))) {
                block.error.clear();
                continue;
            }
            return block;
        }
        if (update.numRowsAffected() != 1) {
            // Another PC took slots meanwhile: read again.
            db.rollback();
            continue;
        }
        if (!logBlock(db, release, take, host, user, nowMs, &block.error) || !db.commit()) {
            if (block.error.isEmpty())
                block.error = sqlErrorText(db.lastError());
            db.rollback();
            return block;
        }
        block.result = SlotBlock::Result::Reserved;
        block.count = take;
        return block;
    }
    block.error = QStringLiteral("the order's slots changed under every try");
    return block;
}

bool returnOrderSlots(QSqlDatabase &db, qint64 release, qint64 count, const QString &host, const QString &user,
                      qint64 nowMs, QString *error)
{
    return inTransaction(db, [&](QString *error) {
        QSqlQuery query(db);
        return execBound(query, QStringLiteral("UPDATE releases SET returned_slots = returned_slots + ? WHERE id = ?"),
                    {count, release}, error)
            && logBlock(db, release, -count, host, user, nowMs, error);
    }, error, TransactionStart::Immediate);
}

} // namespace morvelt
