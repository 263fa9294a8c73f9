#pragma once

#include "output_capture.h"

#include <QByteArray>
#include <QString>

namespace morvelt {

// What the transcript box shows after a press: the header line, the command
// line, an empty line, and the run's output, followed by a line of our own
// when the run could not be started or was aborted.
struct Transcript
{
    static QString header() { return QStringLiteral("Командная строка:"); }
    // The header line, the command line and the empty line, each ended.
    static QString headerText(const QByteArray &commandLine);

    QByteArray commandLine;
    CapturedText output;
    QString note;

    // The whole text as the box shows it (LF line ends).
    QString text() const;
};

} // namespace morvelt
