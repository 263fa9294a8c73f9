/*
 * Wraps a piece of work in a transaction, with one error text carried through its steps.
 * inTransaction has beginTransaction open it first, and does not run the work where that fails.
 */
#include "sql_transaction.h"

#include "journal_database.h"

#include <QSqlError>
#include <QSqlQuery>

namespace morvelt {

bool beginTransaction(QSqlDatabase &db, TransactionStart start, QString *error)
{
    // Qt's own transaction() has no way to ask for the immediate form, so it is sent as a
    // statement.
    if (start == TransactionStart::Immediate && db.driverName() == u"QSQLITE") {
        QSqlQuery begin(db);
        if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        *error = sqlErrorText(begin.lastError());
        return false;
    }
    if (db.transaction())
        return true;
    *error = sqlErrorText(db.lastError());
    return false;
}

bool inTransaction(QSqlDatabase &db, const std::function<bool(QString *error)> &work, QString *error,
                   TransactionStart start)
{
    if (!beginTransaction(db, start, error))
        return false;
    const bool worked = work(error);
    if (worked && db.commit())
        return true;
    // Read before the rollback, which may set an error of its own; a text that is already there is
    // kept.
    if (worked && error->isEmpty())
        *error = sqlErrorText(db.lastError());
    db.rollback();
    return false;
}

} // namespace morvelt
