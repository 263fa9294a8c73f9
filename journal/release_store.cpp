/*
 * Stores releases in two tables, one row for the release and one for each of its files, and reads
 * them back as Release values. Both public readers go through readReleases and differ in the WHERE
 * clause. recordRelease replaces a folder's open releases with a new one, while closeRelease
 * closes a single one picked by fingerprint or id. An open release has NULL in closed_ms, which
 * becomes 0 in memory, where isOpen() looks for it. Failures come back as false with a text in
 * `error`.
 */
#include "release_store.h"

#include "journal_database.h"
#include "sql_transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace morvelt {

namespace {

// releaseOf reads these by number, so a column added or moved here must be changed there too.
QString releaseColumns()
{
    return QStringLiteral("id, folder, fingerprint, command_line_bytes, released_by, released_ms,"
                          " coalesce(closed_ms, 0), order_name, quantity");
}

// Fills what the releases row holds; the files are added by readReleases, and `good` stays 0.
Release releaseOf(const QSqlQuery &query)
{
    Release release;
    release.id = query.value(0).toLongLong();
    release.folder = query.value(1).toString();
    release.fingerprint = query.value(2).toString();
    release.content.commandLine = query.value(3).toByteArray();
    release.releasedBy = query.value(4).toString();
    release.releasedMs = query.value(5).toLongLong();
    release.closedMs = query.value(6).toLongLong();
    release.order = query.value(7).toString();
    release.quantity = query.value(8).toLongLong();
    return release;
}

// `where` becomes part of the SQL text, so it must be fixed text with a ? for each of `values`.
// After a failure the list may be partly filled.
bool readReleases(QSqlDatabase &db, const QString &where, const QVariantList &values, QList<Release> *releases,
                  QString *error)
{
    releases->clear();
    QSqlQuery query(db);
    if (!execBound(query, QStringLiteral("SELECT %1 FROM releases %2 ORDER BY id DESC").arg(releaseColumns(), where),
              values, error))
        return false;
    // The rows are read to the end before the file queries begin on the same connection.
    while (query.next())
        releases->append(releaseOf(query));
    for (Release &release : *releases) {
        QSqlQuery files(db);
        // The stored position brings the files back in the order the fingerprint was made from.
        if (!execBound(files,
                  QStringLiteral("SELECT kind, path, size, sha256 FROM release_files WHERE release_id = ?"
                                 " ORDER BY position"),
                  {release.id}, error))
            return false;
        while (files.next())
            release.content.files.append(
                {files.value(0).toString() == u"named" ? ReleasedFile::Kind::Named : ReleasedFile::Kind::Firmware,
                 files.value(1).toString(), files.value(2).toLongLong(), files.value(3).toString(), {}});
    }
    return true;
}

} // namespace

// max(id) runs over open and closed releases alike: with 3 and 5 closed it adds 5, but with 3
// closed and 5 open the result is 5 alone.
bool readFolderReleases(QSqlDatabase &db, const QString &folder, QList<Release> *releases, QString *error)
{
    // The open ones, and the newest closed after them, which says a press
    // that the folder's release was closed.
    return readReleases(db,
                        QStringLiteral("WHERE folder = ? AND (closed_ms IS NULL OR id = (SELECT max(id) FROM releases"
                                       " WHERE folder = ?))"),
                        {folder, folder}, releases, error);
}

bool readAllReleases(QSqlDatabase &db, QList<Release> *releases, QString *error)
{
    return readReleases(db, {}, {}, releases, error);
}

bool recordRelease(QSqlDatabase &db, Release *release, QStringList *closed, QString *error)
{
    // The closing and the inserts belong together: apart, a failure between them could leave the
    // folder with no open release. Use the new id only after success, as it is set before the
    // files are stored.
    return inTransaction(db, [&](QString *error) {
        {
            // The fingerprints must be read before the UPDATE, after which these rows no longer
            // match. The block ends the query before the writing starts.
            QSqlQuery open(db);
            if (!execBound(open, QStringLiteral("SELECT fingerprint FROM releases WHERE folder = ? AND closed_ms IS NULL"),
                      {release->folder}, error))
                return false;
            while (open.next())
                closed->append(open.value(0).toString());
        }
        QSqlQuery query(db);
        // The old releases end at the very moment the new one begins, closed by the person who
        // releases it.
        if (!execBound(query,
                  QStringLiteral("UPDATE releases SET closed_ms = ?, closed_by = ? WHERE folder = ? AND closed_ms IS NULL"),
                  {release->releasedMs, release->releasedBy, release->folder}, error))
            return false;
        // The command line is stored as bytes, which are read back and compared, and again as
        // text. An empty order is bound as "" because a null QString would be stored as NULL.
        if (!execBound(query,
                  QStringLiteral("INSERT INTO releases (folder, fingerprint, command_line_bytes, command_line, released_by,"
                                 " released_ms, order_name, quantity) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
                  {release->folder, release->fingerprint, release->content.commandLine,
                   QString::fromUtf8(release->content.commandLine), release->releasedBy, release->releasedMs,
                   release->order.isEmpty() ? QStringLiteral("") : release->order, release->quantity},
                  error)
            || !query.next()) {
            // The statement can succeed and still yield no row, in which case execBound may have
            // left no text.
            if (error->isEmpty())
                *error = sqlErrorText(query.lastError());
            return false;
        }
        release->id = query.value(0).toLongLong();
        // Ends the RETURNING statement before more work is done on the connection.
        query.finish();
        for (qsizetype i = 0; i < release->content.files.size(); ++i) {
            const ReleasedFile &file = release->content.files.at(i);
            QSqlQuery insert(db);
            if (!execBound(insert,
                      QStringLiteral("INSERT INTO release_files (release_id, position, kind, path, size, sha256)"
                                     " VALUES (?, ?, ?, ?, ?, ?)"),
                      {release->id, int(i),
                       file.kind == ReleasedFile::Kind::Named ? QStringLiteral("named") : QStringLiteral("firmware"),
                       file.path, file.size, file.sha256},
                      error))
                return false;
        }
        return true;
    }, error);
}

bool closeRelease(QSqlDatabase &db, const QString &which, const QString &by, qint64 nowMs, Release *closed,
                  QString *error)
{
    QList<Release> all;
    if (!readAllReleases(db, &all, error))
        return false;
    QList<Release> fits;
    // An id is plain digits and a fingerprint has a hyphen, so `which` cannot mean both.
    for (const Release &release : std::as_const(all))
        if (release.fingerprint == which || QString::number(release.id) == which)
            fits << release;
    QList<Release> open;
    for (const Release &release : std::as_const(fits))
        if (release.isOpen())
            open << release;
    if (fits.isEmpty()) {
        *error = QStringLiteral("no release has the fingerprint or id %1 (see morvelt --releases)").arg(which);
        return false;
    }
    if (open.isEmpty()) {
        *error = QStringLiteral("the release %1 is closed already").arg(which);
        return false;
    }
    // The same content released in two folders can share a fingerprint, and guessing could close
    // the wrong one; an id settles it.
    if (open.size() > 1) {
        QStringList ids;
        for (const Release &release : std::as_const(open))
            ids << QString::number(release.id);
        *error = QStringLiteral("%1 is the fingerprint of the open releases %2: give the id of one")
                     .arg(which, ids.join(QStringLiteral(", ")));
        return false;
    }
    QSqlQuery query(db);
    // The time is at least 1, since 0 would read back as open. The NULL test keeps the first
    // closing's time and name if someone else closed the release meanwhile.
    if (!execBound(query,
              QStringLiteral("UPDATE releases SET closed_ms = ?, closed_by = ? WHERE id = ? AND closed_ms IS NULL"),
              {qMax<qint64>(1, nowMs), by, open.first().id}, error))
        return false;
    *closed = open.first();
    // The copy was read while the release was open, so it gets the same time as the row.
    closed->closedMs = qMax<qint64>(1, nowMs);
    return true;
}

} // namespace morvelt
