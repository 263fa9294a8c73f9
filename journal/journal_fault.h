#pragma once

#include <QMetaType>
#include <QString>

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
        DamagedJournal,  // the journal file is damaged or no database
    };

    Cause cause = Cause::None;
    QString detail; // the database's own words, without a password

    bool isLasting() const { return cause >= Cause::Authentication; }
    friend bool operator==(const JournalFault &, const JournalFault &) = default;
};

// The cause of a failed connection or statement, from its text as
// sqlErrorText() gives it: by the SQLSTATE where the server gave one, else
// by its words.
JournalFault::Cause faultCause(const QString &error);

// Whether the journal refuses one record for what it holds (a value it
// cannot take, a constraint), so that the others can still be written.
bool refusesRecordAlone(const QString &error);

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::JournalFault)
