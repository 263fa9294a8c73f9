#pragma once

#include "journal/journal_target.h"

#include <QByteArray>
#include <QString>

namespace morvelt {

// Released firmware, kept from a terminal: a folder released with
// --release, listed with --releases, closed with --close-release. The
// window never releases.

// What --release was given.
struct ReleaseRequest
{
    QString folder;
    QString order;       // empty: no order
    QString quantity;    // as written
    bool orderGiven = false;
    bool quantityGiven = false;
};

// Releases the folder: reads its launch file and every file that its
// command line takes, and records them in the journal (its tables first
// where it has none yet), closing the folder's release that was open.
// Refuses a folder without a launch file it can read, a file that cannot
// be read, a board number's place written wrong, an order without a
// quantity. `out` says the fingerprint.
bool releaseFolder(const JournalTarget &target, const ReleaseRequest &request, qint64 nowMs, QByteArray *out,
                   QString *error);

// Every release, newest first: open or closed, the folder, the fingerprint,
// who and when, the command line, the files, and how many good boards ran
// under it (of its order's quantity where it has one).
bool listReleases(const JournalTarget &target, QByteArray *out, QString *error);

// Closes the open release of that fingerprint or id.
bool closeReleaseOf(const JournalTarget &target, const QString &which, qint64 nowMs, QByteArray *out,
                    QString *error);

} // namespace morvelt
