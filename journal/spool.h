#pragma once

#include "journal_target.h"
#include "press_record.h"

#include <QList>
#include <QSqlQuery>

#include <memory>
#include <QSqlDatabase>
#include <QString>

namespace morvelt {

// Records on their way to a journal, in a local SQLite file of their own, so
// that a record is kept the moment its press ends, whatever the journal
// does, and is written to it later in order, once. One spool a journal and
// user: the benches of one PC that write one journal share it, and a spool
// that Morvelt left with records in it is emptied at its next start.
class Spool
{
public:
    // $XDG_STATE_HOME/morvelt/spool/<a hash of the journal>.sqlite
    static QString pathFor(const JournalTarget &target);

    // Opens the spool with a connection of the given name, for the
    // calling thread.
    bool open(const QString &path, const QString &connectionName, QString *error);
    void close();

    bool add(const PressRecord &record, QString *error);
    // The oldest `count` records with their places in the spool.
    struct Entry
    {
        qint64 seq;
        PressRecord record;
    };
    QList<Entry> oldest(int count, QString *error);
    bool remove(const QList<qint64> &seqs, QString *error);
    // How many records wait; -1 when the spool cannot be read.
    int size();

private:
    QString m_connection;
    std::unique_ptr<QSqlQuery> m_insert; // prepared once

};

} // namespace morvelt
