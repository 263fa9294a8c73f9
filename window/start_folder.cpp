#include "start_folder.h"

#include "launch_file.h"
#include "message_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

namespace morvelt {

namespace {

const QString LastFolderKey = QStringLiteral("lastFolder");

QSettings settings()
{
    return QSettings(QStringLiteral("morvelt"), QStringLiteral("morvelt"));
}

} // namespace

QString StartFolder::error() const
{
    const QLatin1StringView launchFile(LaunchFileName);
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::Missing:
        return QStringLiteral("%1: no such file or folder").arg(argument);
    case Refusal::NotALaunchFile:
        return QStringLiteral("%1 is not a launch file: Morvelt reads only files named %2, so that it never runs "
                              "another firmware's command in its place")
            .arg(argument, launchFile);
    case Refusal::NoLaunchFile:
        return QStringLiteral("%1: no launch file %2 in this folder").arg(argument, launchFile);
    }
    return {};
}

QString StartFolder::message() const
{
    const QLatin1StringView launchFile(LaunchFileName);
    const QString next = QStringLiteral("\nВыберите папку прошивки.");
    switch (refusal) {
    case Refusal::None:
        break;
    case Refusal::Missing:
        return QStringLiteral("Файл или папка «%1» не найдены.").arg(QDir::toNativeSeparators(argument)) + next;
    case Refusal::NotALaunchFile:
        return QStringLiteral("«%1» — не файл запуска: Morvelt читает только файлы с именем %2.")
                   .arg(QDir::toNativeSeparators(argument), launchFile)
            + next;
    case Refusal::NoLaunchFile:
        return QStringLiteral("В папке «%1» нет файла %2.").arg(QDir::toNativeSeparators(folder), launchFile) + next;
    }
    return {};
}

StartFolder startFolderFor(const QString &argument)
{
    using Refusal = StartFolder::Refusal;
    const QFileInfo given(argument);
    if (!given.exists() && !given.isSymLink())
        return {{}, Refusal::Missing, argument};
    if (given.isDir()) {
        // A launch file that is there in name only (a dangling link, say)
        // is reported by the window, as at every press.
        const QFileInfo launchFile(QDir(given.absoluteFilePath()).filePath(QLatin1StringView(LaunchFileName)));
        if (!launchFile.exists() && !launchFile.isSymLink())
            return {given.absoluteFilePath(), Refusal::NoLaunchFile, argument};
        return {given.absoluteFilePath(), Refusal::None, argument};
    }
    if (given.fileName() != QLatin1StringView(LaunchFileName))
        return {{}, Refusal::NotALaunchFile, argument};
    return {given.absolutePath(), Refusal::None, argument};
}

QString askForFirmwareFolder(const StartFolder &refused)
{
    QString start = settings().value(LastFolderKey).toString();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    if (!refused.ok()) {
        showStartRefusal(refused.message());
        if (QFileInfo(refused.folder).isDir())
            start = refused.folder;
    }
    for (;;) {
        QFileDialog chooser(nullptr, QStringLiteral("Папка прошивки — Morvelt"), start);
        // A folder is chosen; its files show, so that the launch file is
        // seen, and choosing the launch file itself chooses its folder.
        chooser.setFileMode(QFileDialog::Directory);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return {};
        const StartFolder chosen = startFolderFor(chooser.selectedFiles().first());
        if (chosen.ok()) {
            settings().setValue(LastFolderKey, chosen.folder);
            return chosen.folder;
        }
        showStartRefusal(chosen.message());
        if (QFileInfo(chosen.folder).isDir())
            start = chosen.folder;
    }
}

} // namespace morvelt
