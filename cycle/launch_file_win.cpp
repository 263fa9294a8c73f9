#include "launch_file_reading.h"

#include <windows.h>

namespace morvelt {

namespace {

// The error text for a Windows error of opening or reading the launch file,
// by cause, as on Linux: "File not found", "Invalid filename" (its folder is
// gone), "Too many open files", "File access denied" (refused, held open for
// writing, or not a file on a disk), and "I/O error N" for anything else.
QString launchFileErrorText(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("File not found");
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return QStringLiteral("Invalid filename");
    case ERROR_TOO_MANY_OPEN_FILES:
        return QStringLiteral("Too many open files");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return QStringLiteral("File access denied");
    default:
        return QStringLiteral("I/O error %1").arg(error);
    }
}

} // namespace

QString readLaunchFile(LaunchTextReader &reader)
{
    // Read as bytes, with a handle of Windows' own: no C run time's text
    // mode drops a CR or stops at a byte 26. Other readers may share the
    // file; a program holding it open for writing keeps us out, as it keeps
    // out every careful reader on Windows.
    const QString name = QString::fromLatin1(LaunchFileName);
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return launchFileErrorText(::GetLastError());

    QString error;
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        // A pipe or a device in its place must not hang the window.
        error = launchFileErrorText(ERROR_ACCESS_DENIED);
    } else {
        char buffer[16 * 1024];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
                error = launchFileErrorText(::GetLastError());
                break;
            }
            if (got == 0) {
                reader.finish();
                break;
            }
            if (reader.feed(QByteArrayView(buffer, qsizetype(got))))
                break;
        }
    }
    ::CloseHandle(file);
    return error;
}

} // namespace morvelt
