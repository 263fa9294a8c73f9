// The spool's copy of the releases that the journal gave: a press checks
// against it, whether the journal answers or not.
#include "spool.h"

#include "journal_database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace morvelt {

// The folder's list is replaced whole, not added to. An empty `releases` is kept too, as "[]", so
// the folder then comes back from knownReleases with an empty list, while a folder never kept has
// no entry.
bool Spool::keepReleases(const QString &folder, const QList<Release> &releases, QString *error)
{
    QJsonArray list;
    for (const Release &release : releases)
        list.append(release.toJson());
    return exec(QStringLiteral("INSERT OR REPLACE INTO known_releases (folder, releases) VALUES (?, ?)"),
                {folder, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}, error);
}

bool Spool::knownReleases(QHash<QString, QList<Release>> *releases, QString *error)
{
    // Emptied before the query runs, so that a failed read leaves no entry of an earlier call
    // behind.
    releases->clear();
    QSqlQuery query(m_connection->database());
    // The cast hands over the stored bytes, which is what fromJson parses.
    if (!query.exec(QStringLiteral("SELECT folder, CAST(releases AS BLOB) FROM known_releases"))) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    while (query.next()) {
        QList<Release> known;
        // Text that does not parse gives an empty array: the folder still gets its entry, with no
        // releases in it.
        for (const QJsonValue &value : QJsonDocument::fromJson(query.value(1).toByteArray()).array())
            known.append(Release::fromJson(value.toObject()));
        releases->insert(query.value(0).toString(), known);
    }
    return true;
}

} // namespace morvelt
