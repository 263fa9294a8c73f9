// A small Windows console program that the Windows tests run as a real child,
// in place of the shell scripts of tests/children/:
//   test_child replay FILE [EXIT-CODE]   writes FILE's bytes to stdout as they
//                                        are (recorded avrdude output), exits
//                                        with EXIT-CODE (0)
//   test_child command-line              writes the command line exactly as
//                                        Windows handed it over, in UTF-8
//   test_child grandchild PID-FILE       starts a copy of itself that runs
//                                        for ever, writes its process id into
//                                        PID-FILE, and runs for ever itself
//   test_child forever                   runs for ever
//   test_child exit N                    exits with N at once
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void writeOut(const void *data, DWORD size)
{
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(out, data, size, &written, nullptr))
            return;
        data = static_cast<const char *>(data) + written;
        size -= written;
    }
}

int replay(const wchar_t *path, int exitCode)
{
    const HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 100;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        writeOut(buffer, got);
    ::CloseHandle(file);
    return exitCode;
}

int commandLine()
{
    const wchar_t *line = ::GetCommandLineW();
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes.data(), size, nullptr, nullptr);
    writeOut(bytes.data(), DWORD(size - 1));
    return 0;
}

[[noreturn]] void forever()
{
    for (;;)
        ::Sleep(INFINITE);
}

int grandchild(const wchar_t *pidFile)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" forever";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started))
        return 101;
    const HANDLE file = ::CreateFileW(pidFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    const std::string pid = std::to_string(started.dwProcessId);
    DWORD written = 0;
    ::WriteFile(file, pid.data(), DWORD(pid.size()), &written, nullptr);
    ::CloseHandle(file);
    writeOut("started\n", 8);
    forever();
}

} // namespace

int wmain(int argc, wchar_t *argv[])
{
    if (argc < 2)
        return 2;
    const std::wstring mode = argv[1];
    if (mode == L"replay" && argc >= 3)
        return replay(argv[2], argc >= 4 ? std::wcstol(argv[3], nullptr, 10) : 0);
    if (mode == L"command-line")
        return commandLine();
    if (mode == L"grandchild" && argc >= 3)
        return grandchild(argv[2]);
    if (mode == L"forever")
        forever();
    if (mode == L"exit" && argc >= 3)
        return int(std::wcstol(argv[2], nullptr, 10));
    return 2;
}
