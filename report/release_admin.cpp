/*
 * Releases a firmware folder, lists the releases and closes one, each against the journal's
 * database and each answering with text for the terminal. Releasing checks the request, the launch
 * file and every file it takes before the database is opened, so a refused folder leaves the
 * journal untouched. A Release is filled along the way and handed whole to recordRelease. Listing
 * goes through Reading, while releasing and closing open a connection of their own and prepare the
 * journal first. On failure each returns false with the reason in `error`, and `out` is written
 * only on success.
 */
#include "report/release_admin.h"

#include "cycle/board_placeholder.h"
#include "cycle/launch_file.h"
#include "journal/board_series.h"
#include "journal/journal_database.h"
#include "journal/release_store.h"
#include "journal/scoped_connection.h"
#include "journal/user_name.h"
#include "report/journal_reading.h"
#include "report/local_time.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>

namespace morvelt {

namespace {

// How long a release waits for a writing bench's lock.
constexpr int ReleaseWaitMs = 5000;

// Written as user@machine, and recorded both for who releases and for who closes.
QString who()
{
    return userName() + u'@' + QSysInfo::machineHostName();
}

// The folder as benches name it: absolute and canonical; a launch file
// given stands for its folder.
std::optional<QString> releasedFolder(const QString &given, QString *error)
{
    QFileInfo info(given);
    // Only a file of exactly the launch file's name is swapped for its folder; another file falls
    // through to the test below and is refused as not a folder.
    if (info.isFile() && info.fileName() == QLatin1String(LaunchFileName))
        info = QFileInfo(info.absolutePath());
    if (!info.exists()) {
        *error = QStringLiteral("%1: no such folder").arg(given);
        return std::nullopt;
    }
    if (!info.isDir()) {
        *error = QStringLiteral("%1 is not a folder: --release takes the folder of the launch file").arg(given);
        return std::nullopt;
    }
    // Resolves symbolic links and dots, so that one folder reached by two paths gets one name. Qt
    // gives an empty string for a path that does not exist, hence the test for existence above.
    return info.canonicalFilePath();
}

// Good boards: presses of the release that ended «Готово».
bool goodBoards(QSqlDatabase &db, qint64 release, qint64 *count, QString *error)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT count(*) FROM presses WHERE release_id = ? AND outcome = 'Готово'"));
    query.addBindValue(release);
    // A count gives one row even where nothing matches, so a missing row is treated as a failure
    // and not as zero.
    if (!query.exec() || !query.next()) {
        *error = sqlErrorText(query.lastError());
        return false;
    }
    *count = query.value(0).toLongLong();
    return true;
}

} // namespace

bool releaseFolder(const JournalTarget &target, const ReleaseRequest &request, qint64 nowMs, QByteArray *out,
                   QString *error)
{
    const std::optional<QString> folder = releasedFolder(request.folder, error);
    if (!folder)
        return false;
    Release release;
    release.folder = *folder;
    release.releasedBy = who();
    release.releasedMs = nowMs;
    // The flags tell whether an option was given, not its text: an empty --order= is still checked
    // as a name rather than taken for no order.
    if (request.orderGiven != request.quantityGiven) {
        *error = QStringLiteral("--order and --quantity go together: --order=NAME --quantity=N");
        return false;
    }
    if (request.orderGiven) {
        if (!isSeriesName(request.order)) {
            *error = QStringLiteral("«%1» cannot name an order: 1 to 64 of the letters A-Z a-z, the digits 0-9 and _ - .")
                         .arg(request.order);
            return false;
        }
        static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,9}")));
        // Nine digits at most always fit a qint64, so the conversion cannot overflow. The pattern
        // lets 0 and 000 through, which the second test refuses, while 007 counts as 7.
        if (!digits.match(request.quantity).hasMatch() || request.quantity.toLongLong() < 1) {
            *error = QStringLiteral("--quantity=%1 is not a number of boards (1 or more, digits alone)")
                         .arg(request.quantity);
            return false;
        }
        release.order = request.order;
        release.quantity = request.quantity.toLongLong();
    }
    // The launch file as a bench in that folder reads it.
    const QString before = QDir::currentPath();
    // readLaunchLines takes no folder, so the current one is switched for the call. It belongs to
    // the whole process: relative paths used elsewhere meanwhile would resolve here too.
    QDir::setCurrent(*folder);
    const LaunchFileLines launch = readLaunchLines();
    // Put back before the result is looked at, so that the error returns below leave the process
    // where it was.
    QDir::setCurrent(before);
    if (!launch.ok()) {
        *error = QStringLiteral("%1: its launch file %2 cannot be read: %3")
                     .arg(*folder, QLatin1String(LaunchFileName), launch.error);
        return false;
    }
    // Trimmed for the test alone; the line goes on to the release as it was read.
    if (launch.lines.commandLine.trimmed().isEmpty()) {
        *error = QStringLiteral("%1: the command line of %2 is empty").arg(*folder, QLatin1String(LaunchFileName));
        return false;
    }
    const BoardPlaceholders places(launch.lines.commandLine);
    if (!places.error().isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(*folder, places.error());
        return false;
    }
    release.content = readReleaseContent(launch.lines.commandLine, *folder);
    // Read errors are kept file by file, so each has to be looked at: one unreadable file refuses
    // the whole release, before a fingerprint is taken of it.
    for (const ReleasedFile &file : std::as_const(release.content.files))
        if (!file.error.isEmpty()) {
            *error = QStringLiteral("%1 cannot be read: %2").arg(file.path, file.error);
            return false;
        }
    release.fingerprint = releaseFingerprint(release.content, *folder);

    // Declared before `db` so that it is destroyed after it: Qt wants no QSqlDatabase of a
    // connection left when that connection is removed.
    const ScopedConnection connection(QStringLiteral("release"));
    QString why;
    QSqlDatabase db = openJournalDatabase(target, connection.name(), ReleaseWaitMs, &why);
    QStringList closed;
    // The order matters and stops at the first failure, whose reason is in `why`: the tables must
    // be there before the release is recorded. recordRelease gets the release by pointer, and its
    // id is read from it below.
    if (!db.isOpen() || !prepareJournal(db, &why) || !recordRelease(db, &release, &closed, &why)) {
        *error = target.display() + QStringLiteral(": ") + why;
        return false;
    }
    const qsizetype files = release.content.files.size();
    QString text = QStringLiteral("Released %1 as %2 (release %3), %4 %5, by %6")
                       .arg(*folder, release.fingerprint)
                       .arg(release.id)
                       .arg(files)
                       .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"), release.releasedBy);
    if (!release.order.isEmpty())
        text += QStringLiteral(", for the order %1 of %2 boards").arg(release.order).arg(release.quantity);
    text += QStringLiteral(".\n");
    // These are the fingerprints that recordRelease reported as closed; with none, the text is the
    // first sentence alone.
    for (const QString &fingerprint : std::as_const(closed))
        text += QStringLiteral("The folder's release %1, open until now, is closed.\n").arg(fingerprint);
    *out = text.toUtf8();
    return true;
}

bool listReleases(const JournalTarget &target, QByteArray *out, QString *error)
{
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    QString why;
    QSqlDatabase db = reading.database();
    // A journal below version 5 is answered as one without releases, before the release query is
    // tried; this is a success, not an error.
    if (reading.version() < 5) {
        *out = QStringLiteral("No releases yet: morvelt --release=FOLDER makes one.\n").toUtf8();
        return true;
    }
    QList<Release> all;
    if (!readAllReleases(db, &all, &why)) {
        *error = target.display() + QStringLiteral(": ") + why;
        return false;
    }
    if (all.isEmpty()) {
        *out = QStringLiteral("No releases yet: morvelt --release=FOLDER makes one.\n").toUtf8();
        return true;
    }
    QString text;
    for (const Release &release : std::as_const(all)) {
        qint64 good = 0;
        // One query for each release; a failure in any of them drops the whole listing, as `out`
        // is set only at the end.
        if (!goodBoards(db, release.id, &good, &why)) {
            *error = target.display() + QStringLiteral(": ") + why;
            return false;
        }
        text += QStringLiteral("%1  release %2  %3  released %4 by %5\n")
                    .arg(release.fingerprint)
                    .arg(release.id)
                    .arg(release.isOpen() ? QStringLiteral("open")
                                          : QStringLiteral("closed %1").arg(localTime(release.closedMs)),
                         localTime(release.releasedMs), release.releasedBy);
        text += QStringLiteral("  folder  %1\n").arg(release.folder);
        text += QStringLiteral("  line    %1\n").arg(QString::fromUtf8(release.content.commandLine));
        for (const ReleasedFile &file : release.content.files)
            text += QStringLiteral("  file    %1  %2 bytes  %3\n")
                        .arg(releasedFileName(file.path, release.folder))
                        .arg(file.size)
                        .arg(file.sha256);
        if (!release.order.isEmpty()) {
            // Slots a PC took and has not used stay with it (in its spool),
            // for its next presses, also after a kill.
            QSqlQuery held(db);
            // Summed by host, so a PC that took blocks of 10 and 5 slots shows once, with 15.
            held.prepare(QStringLiteral("SELECT host, sum(slots) FROM order_blocks WHERE release_id = ? GROUP BY host"
                                        " ORDER BY host"));
            held.addBindValue(release.id);
            if (!held.exec()) {
                *error = target.display() + QStringLiteral(": ") + sqlErrorText(held.lastError());
                return false;
            }
            while (held.next())
                text += QStringLiteral("  slots   %1 took %2\n").arg(held.value(0).toString()).arg(held.value(1).toLongLong());
        }
        // An order of 100 boards reads "99 of 100", then "100 of 100, done". More good presses
        // than ordered still count as done, and the count is shown as it is.
        text += release.order.isEmpty()
            ? QStringLiteral("  good    %1\n").arg(good)
            : QStringLiteral("  order   %1: %2 of %3%4\n")
                  .arg(release.order)
                  .arg(good)
                  .arg(release.quantity)
                  .arg(good >= release.quantity ? QStringLiteral(", done") : QString());
    }
    *out = text.toUtf8();
    return true;
}

bool closeReleaseOf(const JournalTarget &target, const QString &which, qint64 nowMs, QByteArray *out,
                    QString *error)
{
    const ScopedConnection connection(QStringLiteral("release"));
    QString why;
    QSqlDatabase db = openJournalDatabase(target, connection.name(), ReleaseWaitMs, &why);
    Release closed;
    // Stops at the first step that fails, with its reason in `why`. closeRelease fills `closed`,
    // from which the answer names the release, since `which` may be either a fingerprint or an id.
    if (!db.isOpen() || !prepareJournal(db, &why) || !closeRelease(db, which, who(), nowMs, &closed, &why)) {
        *error = target.display() + QStringLiteral(": ") + why;
        return false;
    }
    *out = QStringLiteral("The release %1 (release %2) of %3 is closed: its folder's presses are refused until it "
                          "is released again.\n")
               .arg(closed.fingerprint)
               .arg(closed.id)
               .arg(closed.folder)
               .toUtf8();
    return true;
}

} // namespace morvelt
