#include "board_series.h"

#include "journal_database.h"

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

BoardBlock reserveBoardBlock(QSqlDatabase &db, const QString &series, int count, const QString &host,
                             const QString &user, qint64 nowMs)
{
    BoardBlock block;
    const bool sqlite = db.driverName() == u"QSQLITE";
    // SQLite takes its write lock at the start, so that no other bench
    // reads the same next number in between.
    QSqlQuery query(db);
    if (!(sqlite ? query.exec(QStringLiteral("BEGIN IMMEDIATE")) : db.transaction())) {
        block.error = sqlErrorText(sqlite ? query.lastError() : db.lastError());
        return block;
    }
    const auto fail = [&](const QSqlError &error) {
        block.result = BoardBlock::Result::Failed;
        block.error = sqlErrorText(error);
        db.rollback();
        return block;
    };
    if (!query.prepare(sqlite ? QStringLiteral("SELECT next_number, last_number, block_size FROM board_series"
                                               " WHERE name = ?")
                              : QStringLiteral("SELECT next_number, last_number, block_size FROM board_series"
                                               " WHERE name = ? FOR UPDATE")))
        return fail(query.lastError());
    query.addBindValue(series);
    if (!query.exec())
        return fail(query.lastError());
    if (!query.next()) {
        if (query.lastError().isValid())
            return fail(query.lastError());
        db.rollback();
        block.result = BoardBlock::Result::NoSuchSeries;
        return block;
    }
    const qint64 next = query.value(0).toLongLong();
    const qint64 last = query.value(1).toLongLong();
    block.blockSize = query.value(2).toInt();
    const int size = count > 0 ? count : block.blockSize;
    query.finish();
    if (next > last) {
        db.rollback();
        block.result = BoardBlock::Result::UsedUp;
        block.first = last;
        return block;
    }
    block.first = next;
    block.last = last - next + 1 > size ? next + size - 1 : last;
    if (!query.prepare(QStringLiteral("UPDATE board_series SET next_number = ? WHERE name = ? AND next_number = ?")))
        return fail(query.lastError());
    query.addBindValue(block.last + 1);
    query.addBindValue(series);
    query.addBindValue(next);
    if (!query.exec())
        return fail(query.lastError());
    if (query.numRowsAffected() != 1) {
        db.rollback();
        block.error = QStringLiteral("the series changed while its block was reserved");
        return block;
    }
    if (!query.prepare(QStringLiteral("INSERT INTO board_blocks (series, first_number, last_number, host, user_name,"
                                      " reserved_ms) VALUES (?, ?, ?, ?, ?, ?)")))
        return fail(query.lastError());
    for (const QVariant &value : QVariantList{series, block.first, block.last, host, user, nowMs})
        query.addBindValue(value);
    if (!query.exec())
        return fail(query.lastError());
    if (!db.commit())
        return fail(db.lastError());
    block.result = BoardBlock::Result::Reserved;
    return block;
}

} // namespace morvelt
