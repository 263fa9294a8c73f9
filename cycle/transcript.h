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

    QByteArray commandLine;
    CapturedText output;
    QString note;

    // The whole text as bytes: header, CR, command line, CR CR, output, and
    // the note on a line of its own. Our own words are in UTF-8.
    QByteArray bytes() const;
};

} // namespace morvelt
