#include "launch_file_reading.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

namespace {

const QString FileAccessDenied = QStringLiteral("File access denied");

bool currentFolderGone()
{
    struct stat here {};
    return ::stat(".", &here) != 0 || here.st_nlink == 0;
}

// The error text for an `errno` of opening or reading the launch file, by
// cause: "File not found", "Invalid filename" (when the current folder
// itself is gone), "Too many open files", "File access denied" (refused, or
// not a regular file), and "I/O error N" for anything else.
QString launchFileErrorText(int error, bool folderGone)
{
    switch (error) {
    case ENOENT:
        return folderGone ? QStringLiteral("Invalid filename") : QStringLiteral("File not found");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("Too many open files");
    case EACCES:
    case EPERM:
    // Not a regular file: a socket (ENXIO), a device without a driver
    // (ENODEV, ENXIO), or anything else that refuses to be opened as one.
    case ENXIO:
    case ENODEV:
    case EISDIR:
    case EOPNOTSUPP:
        return FileAccessDenied;
    default:
        return QStringLiteral("I/O error %1").arg(error);
    }
}

QString errorText(int error)
{
    // A bare name cannot have a missing folder, unless the current directory
    // itself was deleted under us.
    return launchFileErrorText(error, error == ENOENT && currentFolderGone());
}

} // namespace

QString readLaunchFile(LaunchTextReader &reader)
{
    // O_NONBLOCK: a FIFO put in the file's place must not hang the window.
    const int fd = ::open(LaunchFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errorText(errno);

    QString error;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errorText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        error = FileAccessDenied;
    } else {
        char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                error = errorText(errno);
                break;
            }
            if (got == 0) {
                reader.finish();
                break;
            }
            if (reader.feed(QByteArrayView(buffer, got)))
                break;
        }
    }
    ::close(fd);
    return error;
}

} // namespace morvelt
