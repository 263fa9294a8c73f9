#include "start_folder.h"

#include "launch_file.h"
#include "message_dialogs.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSettings>

#include <cstring>

namespace morvelt {

namespace {

const QString LastFolderKey = QStringLiteral("lastFolder");

QSettings settings()
{
    return QSettings(QStringLiteral("morvelt"), QStringLiteral("morvelt"));
}

} // namespace

QString askFolderOption()
{
    return QStringLiteral("ask-folder");
}

void describeArguments(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Morvelt runs the avrdude command line of a launch file, %1, at the press of one "
                       "button,\nshows everything the programmer printed and says in plain Russian how it went.")
            .arg(QLatin1StringView(LaunchFileName)));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({askFolderOption(),
                      QStringLiteral("Without FILE-OR-FOLDER, ask for the firmware folder first (the desktop menu "
                                     "starts Morvelt so).")});
    parser.addPositionalArgument(
        QStringLiteral("FILE-OR-FOLDER"),
        QStringLiteral("A launch file, %1, or the folder that holds one: Morvelt starts in that folder. "
                       "Without it, in the current folder.")
            .arg(QLatin1StringView(LaunchFileName)),
        QStringLiteral("[FILE-OR-FOLDER]"));
}

bool asksForHelpOrVersion(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        for (const char *option : {"-h", "-?", "--help", "--help-all", "-v", "--version"})
            if (std::strcmp(argument, option) == 0)
                return true;
    }
    return false;
}

StartFolder startFolderFor(const QString &argument)
{
    const QFileInfo given(argument);
    if (!given.exists() && !given.isSymLink())
        return {{}, QStringLiteral("%1: no such file or folder").arg(argument)};
    if (given.isDir())
        return {given.absoluteFilePath(), {}};
    if (given.fileName() != QLatin1StringView(LaunchFileName))
        return {{},
                QStringLiteral("%1 is not a launch file: Morvelt reads only files named %2, so that it never runs "
                               "another firmware's command in its place")
                    .arg(argument, QLatin1StringView(LaunchFileName))};
    return {given.absolutePath(), {}};
}

QString askForFirmwareFolder()
{
    QString start = settings().value(LastFolderKey).toString();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = QDir::homePath();
    for (;;) {
        QFileDialog chooser(nullptr, QStringLiteral("Папка прошивки — Morvelt"), start);
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return {};
        const QString folder = chooser.selectedFiles().first();
        if (QFileInfo::exists(QDir(folder).filePath(QLatin1StringView(LaunchFileName)))) {
            settings().setValue(LastFolderKey, folder);
            return folder;
        }
        showNoLaunchFile(folder);
        start = folder;
    }
}

} // namespace morvelt
