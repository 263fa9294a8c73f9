#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

namespace morvelt {

// A file that a released command line takes, as it was read.
struct ReleasedFile
{
    enum class Kind {
        Firmware, // written or verified from (-U)
        Named,    // any other file of the folder that the line names: a script, a -C file
    };
    Kind kind = Kind::Firmware;
    QString path;     // absolute
    qint64 size = -1; // -1 where it could not be read
    QString sha256;   // hex; empty where it could not be read
    QString error;    // why it could not be read

    friend bool operator==(const ReleasedFile &, const ReleasedFile &) = default;
};

// What a press in a folder would run: the launch file's command line as
// written (its board number places unfilled) and every file it takes,
// read now. A hex@ place is the path of Morvelt's own file, never part of
// it.
struct ReleaseContent
{
    QByteArray commandLine;
    QList<ReleasedFile> files;
};

// Reads the files that `commandLine` takes, from `folder` (absolute): each
// -U file written or verified from, wherever it is, and each other word (or
// its value after "=", or after a short option's letter) that names a file
// inside the folder.
ReleaseContent readReleaseContent(const QByteArray &commandLine, const QString &folder);

// The short fingerprint of a content, the first 8 hex digits of a SHA-256
// over the command line and each file's name (within the folder) and
// SHA-256, as "3f2a-91c0".
QString releaseFingerprint(const ReleaseContent &content, const QString &folder);

// A folder's firmware as a line engineer released it into the journal.
struct Release
{
    qint64 id = -1;
    QString folder; // absolute and canonical
    QString fingerprint;
    ReleaseContent content;
    QString releasedBy; // user@host
    qint64 releasedMs = 0;
    qint64 closedMs = 0; // 0 while it is open
    QString order;       // an order's name, or empty
    qint64 quantity = 0; // the order's good boards
    qint64 good = 0;     // its good boards as last counted (journal and spool)

    bool isOpen() const { return closedMs == 0; }

    QJsonObject toJson() const;
    static Release fromJson(const QJsonObject &json);
};

// How a press stands against the releases known of its folder: it may run
// (under `release`, or unreleased), or it is refused, and why, in the
// words the window shows.
struct ReleaseCheck
{
    QString refusal; // empty: it may run
    qint64 releaseId = -1;
    QString fingerprint;
    bool orderSlot = false; // the press holds a slot of the release's order
};

// `known` are the folder's releases, newest first (the open ones, and the
// last one closed). A folder with none runs as it stands, unless
// `required`. Files first (a file the release does not know, one changed
// or unreadable), then the command line.
ReleaseCheck checkRelease(const QList<Release> &known, const QString &folder, const ReleaseContent &now,
                          bool required);

// The words of each refusal, built here alone.
QString releaseFileChangedText(const QString &file, const QString &fingerprint);
QString releaseProgramChangedText(const QString &file, const QString &fingerprint);
QString releaseNewFileText(const QString &file, const QString &fingerprint);
QString releaseFileUnreadableText(const QString &file, const QString &fingerprint, const QString &why);
QString releaseLineChangedText(const QString &fingerprint);
QString releaseClosedText(const QString &fingerprint);
QString releaseRequiredText();
QString orderDoneText(const QString &order, qint64 quantity);
// Every slot of the order is given out, but fewer good boards than its
// quantity are on record: other PCs hold the rest.
QString orderGivenOutText(const QString &order, qint64 good, qint64 quantity);
QString orderNoSlotText(const QString &order);
// The order's progress, as the window shows it in place of the day's
// count: «WO-17: 41 из 500».
QString orderProgressText(const Release &release);

// A file's name as the messages give it: within the folder, else whole.
QString releasedFileName(const QString &path, const QString &folder);

} // namespace morvelt

Q_DECLARE_METATYPE(morvelt::Release)
