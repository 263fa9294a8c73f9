#include "firmware.h"

#include "command_words.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

namespace {

// Reads a regular file only: a FIFO or a device put where the firmware
// should be is named, never waited on.
void readFile(FirmwareFile *file)
{
    const int fd = ::open(QFile::encodeName(file->path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file->error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file->error = QString::fromLocal8Bit(std::strerror(errno));
    } else if (S_ISDIR(info.st_mode)) {
        file->error = QStringLiteral("is a folder");
    } else if (!S_ISREG(info.st_mode)) {
        file->error = QStringLiteral("is not a regular file (a FIFO, a socket or a device): not read");
    } else {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char buffer[64 * 1024];
        qint64 size = 0;
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                file->error = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (got == 0) {
                file->size = size;
                file->sha256 = QString::fromLatin1(hash.result().toHex());
                break;
            }
            hash.addData(QByteArrayView(buffer, got));
            size += got;
        }
    }
    ::close(fd);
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
