#include "board_series.h"

#include "journal_database.h"
#include "sql_transaction.h"
#include "postgres_connection.h"
#include "server_deadline.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

bool isSeriesName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

namespace {

// A block is one short statement: a wait for the series' lock, and a few
// round trips.
constexpr int BlockAnswerMs = LockWaitMs + 3000;

// What the role lacks to take a block, as the statements that would give
// it; none where it lacks nothing of these (then something else is
// missing, and the server's words say what).
QStringList missingBlockGrants(QSqlDatabase &db)
{
    const ServerDeadline deadline(db, BlockAnswerMs);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT quote_ident(current_user),"
                                   " has_table_privilege('board_series', 'SELECT'),"
                                   " has_column_privilege('board_series', 'next_number', 'UPDATE'),"
                                   " has_table_privilege('board_blocks', 'INSERT')"))
        || !query.next())
        return {};
    const QString role = query.value(0).toString();
    QStringList grants;
    if (!query.value(1).toBool())
        grants << QStringLiteral("GRANT SELECT ON board_series TO %1;").arg(role);
    if (!query.value(2).toBool())
        grants << QStringLiteral("GRANT UPDATE (next_number) ON board_series TO %1;").arg(role);
    if (!query.value(3).toBool())
        grants << QStringLiteral("GRANT INSERT ON board_blocks TO %1;").arg(role);
    return grants;
}

// The block in one statement, a transaction of its own: the series' row
// is locked, moved on and let go while the server runs it.
BoardBlock reserveOnServer(QSqlDatabase &db, const QString &series, int count, const QString &host,
                           const QString &user, qint64 nowMs)
{
    BoardBlock block;
    const ServerDeadline deadline(db, BlockAnswerMs);
    QSqlQuery query(db);
    const bool ok = query.prepare(QStringLiteral(
        "WITH s AS MATERIALIZED (SELECT name, next_number, last_number, block_size, failed FROM board_series"
        " WHERE name = ? FOR UPDATE),"
        " u AS (UPDATE board_series b SET next_number = least(s.last_number,"
        " s.next_number + coalesce(nullif(?::bigint, 0), s.block_size) - 1) + 1"
        " FROM s WHERE b.name = s.name AND b.next_number = s.next_number AND s.next_number <= s.last_number"
        " RETURNING s.next_number AS first_number, b.next_number - 1 AS last_number),"
        " i AS (INSERT INTO board_blocks (series, first_number, last_number, host, user_name, reserved_ms)"
        " SELECT s.name, u.first_number, u.last_number, ?, ?, ?::bigint FROM s, u)"
        " SELECT s.next_number, s.last_number, s.block_size, u.first_number, u.last_number, s.failed"
        " FROM s LEFT JOIN u ON true"));
    if (ok) {
        for (const QVariant &value : QVariantList{series, qint64(count), host, user, nowMs})
            query.addBindValue(value);
    }
    if (!ok || !query.exec() || !query.next()) {
        if (!query.lastError().isValid()) {
            block.result = BoardBlock::Result::NoSuchSeries;
            return block;
        }
        block.error = deadline.errorText(sqlErrorText(query.lastError()));
        if (faultCause(block.error) == JournalFault::Cause::MissingGrant)
            block.grants = missingBlockGrants(db);
        return block;
    }
    const qint64 next = query.value(0).toLongLong();
    const qint64 last = query.value(1).toLongLong();
    block.blockSize = query.value(2).toInt();
    block.retry = query.value(5).toString() == u"retry";
    if (next > last) {
        block.result = BoardBlock::Result::UsedUp;
        block.first = last;
    } else if (query.value(3).isNull()) {
        block.error = QStringLiteral("the series changed while its block was reserved");
    } else {
        block.result = BoardBlock::Result::Reserved;
        block.first = query.value(3).toLongLong();
        block.last = query.value(4).toLongLong();
    }
    return block;
}

} // namespace

QString failedRuleName(bool retry)
{
    return retry ? QStringLiteral("retry") : QStringLiteral("spend");
}

bool readSeriesRetry(QSqlDatabase &db, const QString &series, bool *retry, QString *error)
{
    const ServerDeadline deadline(db, BlockAnswerMs);
    QSqlQuery query(db);
    if (!query.prepare(QStringLiteral("SELECT failed FROM board_series WHERE name = ?"))) {
        *error = deadline.errorText(sqlErrorText(query.lastError()));
        return false;
    }
    query.addBindValue(series);
    if (!query.exec()) {
        *error = deadline.errorText(sqlErrorText(query.lastError()));
        return false;
    }
    if (!query.next())
        return false;
    *retry = query.value(0).toString() == failedRuleName(true);
    return true;
}

BoardNumberGrant numbersRefusal(const QString &error)
{
    BoardBlock block;
    block.error = error;
    return numbersRefusal(block);
}

BoardNumberGrant numbersRefusal(const BoardBlock &block)
{
    JournalFault fault = journalFault(block.error);
    fault.grants = block.grants;
    if (fault.isLasting())
        return {BoardNumberGrant::Result::JournalRefuses, -1, faultRemedy(fault)};
    return {BoardNumberGrant::Result::JournalAway, -1, block.error};
}

BoardBlock reserveBoardBlock(QSqlDatabase &db, const QString &series, int count, const QString &host,
                             const QString &user, qint64 nowMs)
{
    if (db.driverName() == u"QPSQL")
        return reserveOnServer(db, series, count, host, user, nowMs);
    // SQLite takes its write lock at the start, so that no other bench
    // reads the same next number in between. A series unknown or used up
    // ends the transaction with nothing written and no error.
    BoardBlock block;
    const auto reserve = [&](QString *error) {
        QSqlQuery query(db);
        const auto failed = [&] {
            *error = sqlErrorText(query.lastError());
            return false;
        };
        if (!query.prepare(
                QStringLiteral("SELECT next_number, last_number, block_size, failed FROM board_series WHERE name = ?")))
            return failed();
        query.addBindValue(series);
        if (!query.exec())
            return failed();
        if (!query.next()) {
            if (query.lastError().isValid())
                return failed();
            block.result = BoardBlock::Result::NoSuchSeries;
            return false;
        }
        const qint64 next = query.value(0).toLongLong();
        const qint64 last = query.value(1).toLongLong();
        block.blockSize = query.value(2).toInt();
        block.retry = query.value(3).toString() == u"retry";
        const int size = count > 0 ? count : block.blockSize;
        query.finish();
        if (next > last) {
            block.result = BoardBlock::Result::UsedUp;
            block.first = last;
            return false;
        }
        block.first = next;
        block.last = last - next + 1 > size ? next + size - 1 : last;
        if (!query.prepare(QStringLiteral("UPDATE board_series SET next_number = ? WHERE name = ? AND next_number = ?")))
            return failed();
        query.addBindValue(block.last + 1);
        query.addBindValue(series);
        query.addBindValue(next);
        if (!query.exec())
            return failed();
        if (query.numRowsAffected() != 1) {
            *error = QStringLiteral("the series changed while its block was reserved");
            return false;
        }
        if (!query.prepare(QStringLiteral("INSERT INTO board_blocks (series, first_number, last_number, host, user_name,"
                                          " reserved_ms) VALUES (?, ?, ?, ?, ?, ?)")))
            return failed();
        for (const QVariant &value : QVariantList{series, block.first, block.last, host, user, nowMs})
            query.addBindValue(value);
        return query.exec() || failed();
    };
    if (inTransaction(db, reserve, &block.error, TransactionStart::Immediate))
        block.result = BoardBlock::Result::Reserved;
    else if (!block.error.isEmpty())
        block.result = BoardBlock::Result::Failed;
    return block;
}

} // namespace morvelt
