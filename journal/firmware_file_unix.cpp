#include "firmware_file.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

void readFirmwareFile(FirmwareFile *file)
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


} // namespace morvelt
