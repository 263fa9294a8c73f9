#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace morvelt {

// How a transaction begins: as Qt begins one, or, on SQLite, holding the
// write lock from its first read on (BEGIN IMMEDIATE), so that no other
// writer reads the same rows in between (a server's locks are its rows').
enum class TransactionStart { Deferred, Immediate };

// Begins a transaction of `db`; false, with why, where it cannot.
bool beginTransaction(QSqlDatabase &db, TransactionStart start, QString *error);

// Runs `work` in one transaction of `db`: committed where the work went
// well, rolled back where it did not or the commit failed. False, with why
// in *error (the work's own words first), where nothing was committed; a
// work that ends the transaction early by its own choice (nothing to do)
// returns false with *error empty.
bool inTransaction(QSqlDatabase &db, const std::function<bool(QString *error)> &work, QString *error,
                   TransactionStart start = TransactionStart::Deferred);

} // namespace morvelt
