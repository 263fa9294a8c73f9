#pragma once

#include "journal_target.h"
#include "press_record.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QString>

namespace morvelt {

// The journal's tables, their version and the writing of one record; the
// same SQL for SQLite and PostgreSQL. Every value goes in as a bound
// parameter.
//
//   morvelt_journal (name, value)         "schema_version" and its number
//   presses (id, started_ms, ...)         one row a press
//   messages (press_id, position, ...)    the dialogs it showed, in order
//   firmware (press_id, position, ...)    the files it wrote or verified
//   releases (id, folder, ...)            firmware folders released, open or closed
//   release_files (release_id, ...)       the files of each release

// The version of the tables that this Morvelt writes.
int journalSchemaVersion();

// Opens a connection of the given name for the calling thread; every call
// on it is bounded in time (SQLite: waits for a lock at most `waitMs`;
// PostgreSQL: within bounds for a slow link, see postgresConnection). A new SQLite file is made readable by its owner alone, in folders
// of its owner's alone.
QSqlDatabase openJournalDatabase(const JournalTarget &target, const QString &connectionName, int waitMs,
                                 QString *error);

// Opens a connection of the given name to read a journal back, which
// writes nothing: SQLite read-only (also on read-only media), and no table
// is made or brought up to date.
QSqlDatabase openJournalForReading(const JournalTarget &target, const QString &connectionName, QString *error);

// The version of a journal's tables: 0 where there are none.
bool readJournalVersion(QSqlDatabase &db, int *version, QString *error);

// Whether a journal of that version is of a newer Morvelt, and then why it
// is refused.
bool isNewerJournal(int version, QString *error);

// Makes the tables, or brings those of an older Morvelt up to this version
// in place. Refuses a journal of a newer Morvelt.
bool prepareJournal(QSqlDatabase &db, QString *error);

// Writes one record in one transaction, unless one of its id is there.
bool writePress(QSqlDatabase &db, const PressRecord &record, QString *error);

// Writes the records in one transaction, a few rows a statement, each
// unless one of its id is there; all or none. A record that the journal
// refuses fails them all: written one by one, the others go in.
bool writePresses(QSqlDatabase &db, const QList<PressRecord> &records, QString *error);

// The transcript as the journal keeps it: UTF-8, compressed by zlib behind
// a 4-byte big-endian length (Qt's qCompress), about a third of its size.
// A damaged one comes back empty, and `whole` false.
QByteArray compressedTranscript(const QString &transcript);
QString uncompressedTranscript(const QByteArray &stored, bool *whole = nullptr);

// The last error of a connection or statement as one line, with no
// password in it.
QString sqlErrorText(const QSqlError &error);

// Prepares `statement` on `query`, binds `values` in order and runs it;
// false, with the error's text, where either fails.
bool execBound(QSqlQuery &query, const QString &statement, const QVariantList &values, QString *error);

} // namespace morvelt
