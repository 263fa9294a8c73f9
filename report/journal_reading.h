#pragma once

#include "journal/journal_target.h"
#include "journal/scoped_connection.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>

namespace morvelt {

// One reading back, on a connection of its own that writes nothing. A
// journal of any version up to this Morvelt's is read: what is read back has
// been there since the first, and what came later (board numbers, benches)
// reads as none in an older one.
class Reading
{
public:
    // Opens the journal for reading; on SQLite, every page read is checked
    // as it is read (the sizes of its cells too), so that damage in what a
    // reading reads fails it. checkJournal checks the whole file.
    Reading(const JournalTarget &target, QString *error);
    bool ok() const { return m_ok; }
    int version() const { return m_version; }
    bool sqlite() const { return m_target.kind == JournalTarget::Kind::SQLite; }

    // Runs a statement and hands `take` each row; false, with why, where
    // the statement or any of its rows cannot be read.
    bool rows(const QString &statement, const QVariantList &values, const std::function<void(const QSqlQuery &)> &take,
              QString *error);

    QSqlDatabase database() const { return m_connection.database(); }

private:
    bool open(QString *error);

    ScopedConnection m_connection;
    JournalTarget m_target;
    bool m_ok = false;
    int m_version = 0;
};

// Checks an SQLite journal whole, every page of it (PRAGMA quick_check), as
// for a journal that was on a failing disk: false, and what is damaged,
// where anything is. `summary` says what was checked.
bool checkJournal(const JournalTarget &target, QString *summary, QString *error);

// A message for an error of SQLite's that says the file is damaged.
QString damageText(const QSqlError &error);

} // namespace morvelt
