#pragma once

#include "release.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace morvelt {

// The releases as the journal keeps them (tables releases and
// release_files); the same SQL for SQLite and PostgreSQL.

// What a bench needs of its folder: the open releases and the last one
// closed, newest first, with their files.
bool readFolderReleases(QSqlDatabase &db, const QString &folder, QList<Release> *releases, QString *error);

// Every release, newest first, or the one named by its fingerprint or id.
bool readAllReleases(QSqlDatabase &db, QList<Release> *releases, QString *error);

// Records `release` (its id comes back in it) in one transaction, and closes
// every release of its folder that was open: their fingerprints come back
// in `closed`.
bool recordRelease(QSqlDatabase &db, Release *release, QStringList *closed, QString *error);

// Closes the open release whose fingerprint or id is `which`; refuses one
// that fits none, or several, or one closed already.
bool closeRelease(QSqlDatabase &db, const QString &which, const QString &by, qint64 nowMs, Release *closed,
                  QString *error);

} // namespace morvelt
