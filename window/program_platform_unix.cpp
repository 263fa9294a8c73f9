#include "program_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/auxv.h>
#include <unistd.h>

namespace morvelt {

QString runningProgramFolder()
{
    // From /proc, or else from the path it was started by (made absolute
    // from the folder it was started in, which nothing has changed yet).
    // Only absolute: nothing in the folder Morvelt was started in is ever
    // taken for the program's.
    QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    if (folder.isEmpty())
        if (const auto *started = reinterpret_cast<const char *>(::getauxval(AT_EXECFN)))
            folder = QFileInfo(QFile::decodeName(started)).canonicalPath();
    return QDir::isAbsolutePath(folder) ? folder : QString();
}

void tellOnDesktop(const QString &text)
{
    if (::isatty(STDERR_FILENO))
        return;
    // The first of the desktop's own tools that is there.
    const QList<QStringList> tools{
        {QStringLiteral("notify-send"), QStringLiteral("--urgency=critical"), QStringLiteral("Morvelt"), text},
        {QStringLiteral("zenity"), QStringLiteral("--error"), QStringLiteral("--text=") + text},
        {QStringLiteral("kdialog"), QStringLiteral("--error"), text},
        {QStringLiteral("xmessage"), text}};
    for (const QStringList &tool : tools)
        if (QProcess::startDetached(tool.first(), tool.mid(1)))
            return;
}

void prepareTerminalAnswer()
{
    // Linux has no text mode, and stdout is wherever the shell put it.
}

} // namespace morvelt
