#include "private_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

namespace {

QString systemError(const QString &path)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

bool makePrivateFolder(const QString &path, QString *error)
{
    // The missing part of the path, from the top down.
    QStringList missing;
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path()) {
        missing.prepend(folder);
        if (folder == u"/")
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), 0700) != 0) {
            // Another bench made it a moment ago: it is theirs to set.
            if (errno == EEXIST && QFileInfo(folder).isDir())
                continue;
            *error = systemError(folder);
            return false;
        }
        // The umask may take more than the others' bits away.
        if (::chmod(name.constData(), 0700) != 0) {
            *error = systemError(folder);
            return false;
        }
    }
    return true;
}

bool makePrivateFile(const QString &path, QString *error)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return true;
        *error = systemError(path);
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    if (!ok)
        *error = systemError(path);
    ::close(fd);
    return ok;
}

} // namespace morvelt
