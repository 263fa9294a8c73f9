#include "launch_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvelt {

namespace {

constexpr char CtrlZ = 26;
constexpr qint64 BlockSize = 128;
constexpr qsizetype PrefixBytes = 2;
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

// Opens the launch file, feeds it to `reader` until it has what it wants,
// and closes it. Returns the error text, or an empty string.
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

LaunchFileValue readLine(int index)
{
    LaunchTextReader reader(index + 1);
    LaunchFileValue result;
    result.error = readLaunchFile(reader);
    if (result.ok())
        result.value = reader.value(index);
    return result;
}

} // namespace

LaunchTextReader::LaunchTextReader(int wantedLines)
    : m_wanted(wantedLines)
{
}

void LaunchTextReader::endLine(State next)
{
    m_lines.append(m_current);
    m_current.clear();
    m_state = qsizetype(m_lines.size()) >= m_wanted ? State::Done : next;
}

bool LaunchTextReader::feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end && m_state != State::Done) {
        if (m_state == State::PassOver) {
            // Skip to the line end; a byte 26 here ends the text.
            const char *stop = p;
            while (stop < end && *stop != '\n' && *stop != CtrlZ)
                ++stop;
            m_offset += stop - p;
            p = stop;
            if (p == end)
                break;
            const bool ctrlZ = *p == CtrlZ;
            ++p;
            ++m_offset;
            m_state = ctrlZ ? State::Done : State::Value;
            continue;
        }

        // Collect the value up to the next special byte.
        const char *stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r' && *stop != CtrlZ)
            ++stop;
        m_current.append(p, stop - p);
        m_offset += stop - p;
        p = stop;
        if (p == end)
            break;
        const char c = *p;
        const bool blockStart = m_offset % BlockSize == 0;
        ++p;
        ++m_offset;
        if (c == '\r')
            continue;
        if (c == '\n') {
            endLine(State::Value);
        } else if (blockStart) {
            // A byte 26 opening a block ends the whole text.
            endLine(State::Done);
        } else {
            endLine(State::PassOver);
        }
    }
    return m_state == State::Done;
}

void LaunchTextReader::finish()
{
    if (m_state == State::Value)
        endLine(State::Done);
    else
        m_state = State::Done;
}

QByteArray LaunchTextReader::value(int index) const
{
    if (index >= m_lines.size())
        return {};
    return m_lines.at(index).mid(PrefixBytes);
}

LaunchLines parseLaunchText(QByteArrayView text)
{
    LaunchTextReader reader(2);
    if (!reader.feed(text))
        reader.finish();
    return {reader.value(0), reader.value(1)};
}

LaunchFileValue readTitle()
{
    return readLine(0);
}

LaunchFileValue readCommandLine()
{
    return readLine(1);
}

LaunchFileLines readLaunchLines()
{
    LaunchTextReader reader(2);
    LaunchFileLines result;
    result.error = readLaunchFile(reader);
    if (result.ok())
        result.lines = {reader.value(0), reader.value(1)};
    return result;
}

} // namespace morvelt
