#include "program_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

namespace morvelt {

QString runningProgramFolder()
{
    // Only absolute: where /proc cannot be read, nothing in the folder
    // Morvelt was started in is ever taken for the program's.
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return QDir::isAbsolutePath(folder) ? folder : QString();
}

QStringList packagedModuleFolders()
{
    return {QStringLiteral(MORVELT_PACKAGED_MODULE_DIR)};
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
