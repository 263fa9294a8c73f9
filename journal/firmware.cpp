#include "firmware.h"

#include "command_words.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morvelt {

namespace {

void readFile(FirmwareFile *file)
{
    QFile in(file->path);
    if (QFileInfo(file->path).isDir()) {
        file->error = QStringLiteral("is a folder");
        return;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        file->error = in.errorString();
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in)) {
        file->error = in.errorString();
        return;
    }
    file->size = in.size();
    file->sha256 = QString::fromLatin1(hash.result().toHex());
}

} // namespace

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
        readFile(&file);
        files.append(file);
    }
    return files;
}

} // namespace morvelt
