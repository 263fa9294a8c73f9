#include "spool.h"

#include "journal_database.h"
#include "scoped_connection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

bool Spool::writeTransaction(const std::function<bool(QString *)> &work, QString *error)
{
    QSqlDatabase db = m_connection->database();
    // Two benches of one PC take from the same numbers: the write lock is
    // held from the first read on.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"), {}, error))
        return false;
    if (work(error) && db.commit())
        return true;
    if (!db.lastError().text().isEmpty() && error->isEmpty())
        *error = sqlErrorText(db.lastError());
    db.rollback();
    return false;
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
