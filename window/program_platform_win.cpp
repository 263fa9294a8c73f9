#include "program_platform.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

#include <windows.h>

namespace morvelt {

namespace {

// Whether `handle` is something to write to: a file, a pipe or a console.
bool usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

QString runningProgramFolder()
{
    wchar_t path[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return {};
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
}

void tellOnDesktop(const QString &text)
{
    // A program of the window subsystem has no terminal of its own: unless
    // its stderr goes somewhere, the refusal is shown.
    if (usable(::GetStdHandle(STD_ERROR_HANDLE)))
        return;
    ::MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text.utf16()), L"Morvelt", MB_OK | MB_ICONERROR);
}

void prepareTerminalAnswer()
{
    // Started from a console, a program of the window subsystem gets none
    // of its own: where stdout is no file or pipe, the answer goes to the
    // console of the program that started Morvelt, in UTF-8.
    if (!usable(::GetStdHandle(STD_OUTPUT_HANDLE)) && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        if (!usable(::GetStdHandle(STD_ERROR_HANDLE)))
            std::freopen("CONOUT$", "w", stderr);
    }
    if (::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR)
        ::SetConsoleOutputCP(CP_UTF8);
    // Bytes as written: a report's CR LF stays CR LF, and no LF gains a CR.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
}

} // namespace morvelt
