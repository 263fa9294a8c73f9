#pragma once

#include "journal/journal_target.h"
#include "journal/scoped_connection.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <thread>

namespace morvelt {

// One reading back, on a connection of its own that writes nothing. A
// journal of any version up to this Morvelt's is read: what is read back has
// been there since the first, and what came later (board numbers, benches)
// reads as none in an older one.
class Reading
{
public:
    // Whether an SQLite file is checked whole, so that a damaged page
    // anywhere fails the reading (see checkWhole): not at all, before
    // anything is read, or on a connection and thread of its own while the
    // reading goes on, to be waited for by whole() before anything is
    // printed.
    enum class Check { None, First, Alongside };
    Reading(const JournalTarget &target, QString *error, Check check = Check::First);
    ~Reading();
    bool ok() const { return m_ok; }
    int version() const { return m_version; }
    bool sqlite() const { return m_target.kind == JournalTarget::Kind::SQLite; }

    // Runs a statement and hands `take` each row; false, with why, where
    // the statement or any of its rows cannot be read.
    bool rows(const QString &statement, const QVariantList &values, const std::function<void(const QSqlQuery &)> &take,
              QString *error);

    QSqlDatabase database() const { return m_connection.database(); }

    // Waits for a check made alongside; false, and why, where it found the
    // file damaged. True at once where none is made.
    bool whole(QString *error);

private:
    bool open(Check check, QString *error);

    ScopedConnection m_connection;
    std::thread m_check;
    QString m_checkError; // written by m_check until it is joined
    JournalTarget m_target;
    bool m_ok = false;
    int m_version = 0;
};

// A message for an error of SQLite's that says the file is damaged.
QString damageText(const QSqlError &error);

} // namespace morvelt
