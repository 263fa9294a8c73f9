#include "spool.h"

#include "journal_database.h"
#include "scoped_connection.h"
#include "sql_transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

bool Spool::writeTransaction(const std::function<bool(QString *)> &work, QString *error)
{
    QSqlDatabase db = m_connection->database();
    // Two benches of one PC take from the same numbers: the write lock is
    // held from the first read on.
    return inTransaction(db, work, error, TransactionStart::Immediate);
}

bool Spool::holdNumbers(const QString &series, qint64 first, qint64 last, QString *error)
{
    return exec(QStringLiteral("INSERT INTO held_numbers (series, first, last) VALUES (?, ?, ?)"),
                {series, first, last}, error);
}

bool Spool::takeNumbers(const QString &series, int count, QList<qint64> *numbers, QString *error)
{
    numbers->clear();
    return writeTransaction(
        [&](QString *error) {
            struct Range
            {
                qint64 first, last;
            };
            QList<Range> ranges;
            {
                QSqlQuery query(m_connection->database());
                query.prepare(QStringLiteral("SELECT first, last FROM held_numbers WHERE series = ? ORDER BY first"));
                query.addBindValue(series);
                if (!query.exec()) {
                    *error = sqlErrorText(query.lastError());
                    return false;
                }
                while (query.next() && numbers->size() + 0 < count)
                    ranges.append({query.value(0).toLongLong(), query.value(1).toLongLong()});
                if (query.lastError().isValid()) {
                    *error = sqlErrorText(query.lastError());
                    return false;
                }
            }
            for (const Range &range : std::as_const(ranges)) {
                if (numbers->size() >= count)
                    break;
                qint64 next = range.first;
                while (next <= range.last && numbers->size() < count)
                    numbers->append(next++);
                if (!exec(QStringLiteral("DELETE FROM held_numbers WHERE series = ? AND first = ?"),
                          {series, range.first}, error))
                    return false;
                if (next <= range.last
                    && !exec(QStringLiteral("INSERT INTO held_numbers (series, first, last) VALUES (?, ?, ?)"),
                             {series, next, range.last}, error))
                    return false;
            }
            return true;
        },
        error);
}

bool Spool::returnNumbers(const QString &series, const QList<qint64> &numbers, QString *error)
{
    return writeTransaction(
        [&](QString *error) {
            for (qint64 number : numbers)
                if (!exec(QStringLiteral("INSERT OR IGNORE INTO held_numbers (series, first, last) VALUES (?, ?, ?)"),
                          {series, number, number}, error))
                    return false;
            return true;
        },
        error);
}

bool Spool::makeRetryTables(QString *error)
{
    return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS series_rules (series TEXT PRIMARY KEY,"
                               " retry INTEGER NOT NULL)"),
                {}, error)
        && exec(QStringLiteral("CREATE TABLE IF NOT EXISTS retry_numbers (series TEXT NOT NULL,"
                               " bench INTEGER NOT NULL, number INTEGER NOT NULL, attempt INTEGER NOT NULL,"
                               " PRIMARY KEY (series, bench))"),
                {}, error);
}

bool Spool::setSeriesRetry(const QString &series, bool retry, QString *error)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO series_rules (series, retry) VALUES (?, ?)"),
                {series, int(retry)}, error);
}

QList<WaitingRetry> Spool::retriesOf(int bench, QString *error)
{
    QList<WaitingRetry> retries;
    QSqlQuery query(m_connection->database());
    query.prepare(QStringLiteral("SELECT series, number, attempt FROM retry_numbers WHERE bench = ?"));
    query.addBindValue(bench);
    if (!query.exec()) {
        *error = sqlErrorText(query.lastError());
        return retries;
    }
    while (query.next())
        retries.append({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toInt()});
    if (query.lastError().isValid())
        *error = sqlErrorText(query.lastError());
    return retries;
}

bool Spool::noteAttempt(const PressRecord &record, QString *error)
{
    if (!record.board.given())
        return true;
    const QString &series = record.board.series;
    bool retry = false;
    int attempt = 1; // of the press just ended
    {
        QSqlQuery query(m_connection->database());
        query.prepare(QStringLiteral("SELECT (SELECT retry FROM series_rules WHERE series = ?),"
                                     " (SELECT attempt FROM retry_numbers WHERE series = ? AND bench = ?"
                                     " AND number = ?)"));
        for (const QVariant &value : QVariantList{series, series, record.bench, record.board.number})
            query.addBindValue(value);
        if (!query.exec() || !query.next()) {
            *error = sqlErrorText(query.lastError());
            return false;
        }
        retry = query.value(0).toInt() == 1;
        if (!query.value(1).isNull())
            attempt = query.value(1).toInt();
    }
    // «Готово» spends the number; so does a series that spends (a retry
    // that waited when the rule changed ran once, and that was its last).
    if (!retry || record.outcome() == QStringLiteral("Готово"))
        return exec(QStringLiteral("DELETE FROM retry_numbers WHERE series = ? AND bench = ? AND number = ?"),
                    {series, record.bench, record.board.number}, error);
    // A press refused before anything ran did not touch the board: the
    // next one is the same attempt.
    const int next = record.runEnd.isEmpty() ? attempt : attempt + 1;
    return exec(QStringLiteral("INSERT OR REPLACE INTO retry_numbers (series, bench, number, attempt)"
                               " VALUES (?, ?, ?, ?)"),
                {series, record.bench, record.board.number, next}, error);
}

qint64 Spool::heldNumbers(const QString &series)
{
    QSqlQuery query(m_connection->database());
    query.prepare(QStringLiteral("SELECT coalesce(sum(last - first + 1), 0) FROM held_numbers WHERE series = ?"));
    query.addBindValue(series);
    if (!query.exec() || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace morvelt
