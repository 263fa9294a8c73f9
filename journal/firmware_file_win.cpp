#include "firmware_file.h"

#include <QCryptographicHash>
#include <QDir>

#include <windows.h>

namespace morvelt {

namespace {

// Windows' own words for an error.
QString systemMessage(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                              | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("error %1").arg(error);
    ::LocalFree(text);
    return message;
}

} // namespace

void readFirmwareFile(FirmwareFile *file)
{
    const QString path = QDir::toNativeSeparators(file->path);
    // FILE_FLAG_BACKUP_SEMANTICS opens a folder too, so that it is named.
    const HANDLE handle = ::CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                                        nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        file->error = systemMessage(::GetLastError());
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        file->error = systemMessage(::GetLastError());
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        file->error = QStringLiteral("is a folder");
    } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
        file->error = QStringLiteral("is not a regular file (a FIFO, a socket or a device): not read");
    } else {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        char buffer[64 * 1024];
        qint64 size = 0;
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
                file->error = systemMessage(::GetLastError());
                break;
            }
            if (got == 0) {
                file->size = size;
                file->sha256 = QString::fromLatin1(hash.result().toHex());
                break;
            }
            hash.addData(QByteArrayView(buffer, qsizetype(got)));
            size += got;
        }
    }
    ::CloseHandle(handle);
}

} // namespace morvelt
