#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace morvelt {

// Why the journal cannot be written now, and whether that passes by
// itself.
struct JournalFault
{
    enum class Cause {
        None,
        // Passing: the records wait, and the writer tries again.
        Unreachable, // no answer: the server, the network
        Timeout,     // a statement took too long
        Locked,      // the tables are locked by another session
        DiskFull,
        // Lasting: nothing is written until someone acts.
        Authentication,  // the name or password is refused
        MissingDatabase, // the database named is not there
        MissingTable,    // the tables are not there and cannot be made
        MissingGrant,    // the role may not read or write the tables
        MissingDriver,   // Qt's PostgreSQL driver is not installed
        NewerJournal,    // the tables are of a newer Morvelt
        OlderJournal,    // the tables are of an older Morvelt, and this role cannot bring them up
        DamagedJournal,  // the journal file is damaged or no database
    };

    Cause cause = Cause::None;
    QString detail; // the database's own words, without a password
    // What to do names them, where they are known: the role that owns the
    // tables, and the statements that would give what is missing.
    QString owner;
    QStringList grants;

    bool isLasting() const { return cause >= Cause::Authentication; }
    friend bool operator==(const JournalFault &, const JournalFault &) = default;
};

// The cause of a failed connection or statement, from its text as
// sqlErrorText() gives it: by the SQLSTATE where the server gave one, else
// by its words.
JournalFault::Cause faultCause(const QString &error);

// The fault that an error (as sqlErrorText() gives it) is: its cause, its
// words, and the owner where they name one. No fault for no error.
JournalFault journalFault(const QString &error);

// The error of tables of an older `version` that `role` may not bring up
// to this Morvelt's, as `error` said: their owner must, once.
QString olderJournalError(int version, const QString &owner, const QString &role, const QString &error);

// The error of a statement cut short by the bench, as the server did not
// answer within `ms` (a passing fault), with what the driver then said.
QString noAnswerError(int ms, const QString &error);

// What is wrong and what to do about it, as the window says it, for a
// lasting fault; nothing for a passing one.
QString faultRemedy(const JournalFault &fault);

// Whether the journal refuses one record for what it holds (a value it
// cannot take, a constraint), so that the others can still be written.
bool refusesRecordAlone(const QString &error);

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::JournalFault)
