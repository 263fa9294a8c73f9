#include "child_group.h"

#include "text_decoding.h"

#include <string>

#include <windows.h>

namespace morvelt {

namespace {

// The exit status of what a stop ends.
constexpr UINT StoppedExitCode = 1;

} // namespace

struct ChildGroup::Private
{
    QProcess &process;
    // The run's job: every process that the child starts is in it too. Its
    // limit ends them all when the last handle to it closes, Morvelt's own
    // included when Morvelt dies.
    HANDLE job = nullptr;
    // The command line as the process start gets it (it may write into it).
    std::wstring commandLine;
    // Where the process start puts the child's handles.
    PROCESS_INFORMATION *started = nullptr;

    void closeJob()
    {
        if (job)
            ::CloseHandle(job);
        job = nullptr;
    }
};

ChildGroup::ChildGroup(QProcess &process)
    : d(new Private{process})
{
    // The line goes to CreateProcess exactly as written: no program name of
    // its own, which makes the process start take the line's first word and
    // find it by Windows' own rules (the program's folder, the current
    // folder, the system folders, PATH). The child starts suspended, so that
    // it is in its job before it runs at all.
    process.setCreateProcessArgumentsModifier([d = d.get()](QProcess::CreateProcessArguments *arguments) {
        arguments->applicationName = nullptr;
        arguments->arguments = d->commandLine.data();
        arguments->flags |= CREATE_SUSPENDED;
        d->started = reinterpret_cast<PROCESS_INFORMATION *>(arguments->processInformation);
    });
}

ChildGroup::~ChildGroup()
{
    d->closeJob();
}

void ChildGroup::start(const QByteArray &commandLine, const QStringList &words)
{
    d->closeJob();
    d->started = nullptr;
    d->job = ::CreateJobObjectW(nullptr, nullptr);
    if (d->job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!::SetInformationJobObject(d->job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
            d->closeJob();
    }
    // The launch file's text, decoded as the window shows it: the same on
    // every PC, whatever its own code page.
    d->commandLine = decodeLaunchText(commandLine).toStdWString();
    // QProcess wants a program; the line above replaces what it makes of it.
    d->process.start(words.first(), {}, QIODevice::ReadOnly);
    if (d->process.state() == QProcess::NotRunning || !d->started)
        return;
    // A child that cannot be held in a job never runs: what it would start
    // could outlive the run.
    if (!d->job || !::AssignProcessToJobObject(d->job, d->started->hProcess)) {
        ::TerminateProcess(d->started->hProcess, StoppedExitCode);
        return;
    }
    ::ResumeThread(d->started->hThread);
}

void ChildGroup::askToEnd()
{
    kill();
}

void ChildGroup::kill()
{
    if (d->job)
        ::TerminateJobObject(d->job, StoppedExitCode);
}

bool ChildGroup::alive() const
{
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return d->job
        && ::QueryInformationJobObject(d->job, JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr)
        && accounting.ActiveProcesses > 0;
}

void ChildGroup::leaveBehind(QDeadlineTimer, bool)
{
    // Nothing can ask it more gently: the job ends now.
    kill();
    d->closeJob();
}

void ChildGroup::finishLeftovers()
{
    // Ended jobs are gone with their handles; the current one ends with it.
    kill();
}

} // namespace morvelt
