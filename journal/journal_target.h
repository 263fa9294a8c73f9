#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace morvelt {

// Where the journal is kept: an SQLite file, or a PostgreSQL database named
// by a connection URI (postgresql://user@host:port/database?...).
struct JournalTarget
{
    enum class Kind { SQLite, PostgreSQL };

    Kind kind = Kind::SQLite;
    QString path; // SQLite: absolute
    QUrl uri;     // PostgreSQL

    // For messages: the path, or the URI without its password.
    QString display() const;
    // The same for the same journal, whoever writes it: names its spool.
    QString key() const;
};

// $XDG_DATA_HOME/morvelt/journal.sqlite.
QString defaultJournalPath();

// The target that `--journal=TARGET` names, or why it cannot be one: a
// folder, a file that is not an SQLite database, an unknown scheme, a
// PostgreSQL URI of a bad form. An empty text names the default. No message
// shows a password.
std::optional<JournalTarget> parseJournalTarget(const QString &text, QString *error);

} // namespace morvelt
