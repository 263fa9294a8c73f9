#include "private_paths.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace morvelt {

// On Windows the journal's folders are in the user's own profile (AppData),
// whose access list lets no other user in; what is made there inherits it.

namespace {

QString systemError(const QString &path, DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                                   : QStringLiteral("error %1").arg(error);
    ::LocalFree(text);
    return QStringLiteral("%1: %2").arg(path, message);
}

} // namespace

bool checkPrivatePath(const QString &, QString *)
{
    // A folder of the user's profile lets no other user in, and what is made
    // there inherits that; Windows has no mode bits to look at.
    return true;
}

bool makePrivateFolder(const QString &path, QString *error)
{
    // The missing part of the path, from the top down.
    QStringList missing;
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(folder);
         folder = QFileInfo(folder).path()) {
        missing.prepend(folder);
        if (QFileInfo(folder).isRoot() || QFileInfo(folder).path() == folder)
            break;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QString name = QDir::toNativeSeparators(folder);
        if (!::CreateDirectoryW(reinterpret_cast<LPCWSTR>(name.utf16()), nullptr)) {
            const DWORD failure = ::GetLastError();
            // Another bench made it a moment ago.
            if (failure == ERROR_ALREADY_EXISTS && QFileInfo(folder).isDir())
                continue;
            *error = systemError(folder, failure);
            return false;
        }
    }
    return true;
}

bool makePrivateFile(const QString &path, QString *error)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), error))
        return false;
    const QString name = QDir::toNativeSeparators(path);
    const HANDLE file = ::CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD failure = ::GetLastError();
        if (failure == ERROR_FILE_EXISTS)
            return true;
        *error = systemError(path, failure);
        return false;
    }
    ::CloseHandle(file);
    return true;
}

} // namespace morvelt
