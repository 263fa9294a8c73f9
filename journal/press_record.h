#pragma once

#include "board_number.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace morvelt {

// A file that a press wrote or verified from, as it was at the press.
struct FirmwareFile
{
    QString memory;
    QString operation; // "w" or "v"
    QString path;      // absolute
    qint64 size = -1;  // -1 when it could not be read
    QString sha256;    // hex; empty when it could not be read
    QString error;     // why it could not be read
};

// One message a press showed: "error" or "information", its text, and the
// programmer's lines shown under it.
struct ShownMessage
{
    QString kind;
    QString text;
    QString detail = {};
};

// Everything the journal keeps of one press.
struct PressRecord
{
    QString id; // a UUID
    qint64 startedMs = 0; // UTC, milliseconds since 1970
    qint64 endedMs = 0;
    QString host;
    int bench = -1; // which bench of its host: -1 when it has no number
    QString user;
    QString folder;
    QString title;       // the launch file's first line, as read, decoded
    QString commandLine; // its second line, as read, decoded
    QByteArray titleBytes;       // the same lines byte for byte, NUL and all
    QByteArray commandLineBytes;
    QList<FirmwareFile> firmware;
    QList<ShownMessage> messages;
    QString launchFileError; // when the launch file could not be read
    // "exited", "crashed", "not-started", "aborted", "interrupted" (Morvelt
    // was killed during the run), or "" (nothing ran)
    QString runEnd;
    int exitCode = 0;
    QString startError; // why the command could not be started
    qint64 outputBytes = 0;
    QString transcript; // as the box showed it at the end
    BoardNumber board;
    // The release the press ran under; -1 and empty for a folder never
    // released.
    qint64 releaseId = -1;
    QString releaseFingerprint;
    bool orderSlot = false; // it holds a slot of the release's order

    qint64 durationMs() const { return endedMs - startedMs; }
    // The SHA-256 that the report groups by: the first file written or
    // verified from that is not Morvelt's own board number file, empty when
    // there is none or it could not be read.
    QString firmwareSha256() const;
    // The messages, in order, one after the other: " | " between them.
    QString outcome() const;

    QJsonObject toJson() const;
    static PressRecord fromJson(const QJsonObject &json);
};

} // namespace morvelt
