#pragma once

#include "press_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace morvelt {

// The files that a command line's -U operations write or verify from
// ("memory:w:file", "memory:v:file", the short "-U file"), each with its
// path made absolute against `folder`, its size and SHA-256, read now. An
// immediate value ("lfuse:w:0xe1:m") is no file.
QList<FirmwareFile> readFirmware(const QByteArray &commandLine, const QString &folder);

} // namespace morvelt
