// Morvelt's program. Reading the journal back, --help and --version answer
// on a terminal with Qt Core and Qt Sql alone; the window lives in a module
// that is loaded only to show it, so that a look-up from a script starts as
// fast as a database's own shell would.
#include "command_line.h"
#include "journal_options.h"
#include "window_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace morvelt;

namespace {

// Returns the exit status where the command line asks for an answer on the
// terminal.
std::optional<int> answerOnTerminal(int &argc, char *argv[])
{
    if (readsJournal(argc, argv)) {
        QCoreApplication terminal(argc, argv);
        return readJournal(terminal.arguments());
    }
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication terminal(argc, argv);
        QCommandLineParser parser;
        describeArguments(parser);
        parser.parse(terminal.arguments());
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        parser.showHelp();
    }
    return std::nullopt;
}

// Where the window's module is: beside the program in a build, in the
// program's library folder once installed.
QStringList windowModulePlaces()
{
    const QString programFolder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    const QString name = QStringLiteral(MORVELT_WINDOW_MODULE);
    return {QDir(programFolder).filePath(name),
            QDir::cleanPath(programFolder + QStringLiteral("/" MORVELT_MODULE_DIR_FROM_PROGRAM "/") + name)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("morvelt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVELT_VERSION));
    if (const std::optional<int> status = answerOnTerminal(argc, argv))
        return *status;

    QStringList tried;
    for (const QString &place : windowModulePlaces()) {
        if (!QFileInfo::exists(place)) {
            tried << place;
            continue;
        }
        QLibrary module(place);
        // It stays for the program's life, as a linked library would.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        auto *run = reinterpret_cast<int (*)(int *, char **)>(module.resolve(MORVELT_WINDOW_ENTRY));
        if (!run) {
            std::fprintf(stderr, "morvelt: the window's part of Morvelt cannot be loaded: %s\n"
                                 "Install Morvelt again.\n",
                         qPrintable(module.errorString()));
            return EXIT_FAILURE;
        }
        return run(&argc, argv);
    }
    std::fprintf(stderr, "morvelt: the window's part of Morvelt is missing (looked for %s).\nInstall Morvelt again.\n",
                 qPrintable(tried.join(QStringLiteral(", "))));
    return EXIT_FAILURE;
}
