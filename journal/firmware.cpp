#include "firmware.h"

#include "command_words.h"
#include "firmware_file.h"

#include <QDir>

namespace morvelt {

QList<FirmwareFile> readFirmware(const QByteArray &commandLine, const QString &folder)
{
    QList<FirmwareFile> files;
    for (const UpdateOperation &operation : updateOperations(commandWords(commandLine))) {
        // Format "m" is a value written on the command line itself.
        if (!operation.readsFile() || operation.format == u"m")
            continue;
        FirmwareFile file;
        file.memory = operation.memory;
        file.operation = QString(operation.op);
        file.path = QDir::cleanPath(QDir(folder).absoluteFilePath(operation.file));
        readFirmwareFile(&file);
        files.append(file);
    }
    return files;
}

} // namespace morvelt
