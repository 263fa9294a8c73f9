// Morvelt's program. Reading the journal back, --help and --version answer
// on a terminal with Qt Core and Qt Sql alone; the window lives in a module
// that is loaded only to show it, so that a look-up from a script starts as
// fast as a database's own shell would.
#include "program_platform.h"
#include "terminal/command_line.h"
#include "terminal/journal_options.h"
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
        prepareTerminalAnswer();
        QCoreApplication terminal(argc, argv);
        return readJournal(terminal.arguments());
    }
    if (asksForHelpOrVersion(argc, argv)) {
        prepareTerminalAnswer();
        QCoreApplication terminal(argc, argv);
        QCommandLineParser parser;
        describeArguments(parser);
        parser.parse(terminal.arguments());
        // Written here rather than by the parser, which shows them in a
        // message box on a Windows without a console: a script's pipe gets
        // them as a terminal does.
        const QString text = parser.isSet(QStringLiteral("version"))
            ? QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n'
            : parser.helpText();
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    return std::nullopt;
}

// Where the window's module is: beside the program in a build, and in the
// program's library folder once installed. Only places of the program's
// own: never another copy's (an installed package beside a build), and
// never the folder it was started in.
QStringList windowModulePlaces()
{
    const QString name = QStringLiteral(MORVELT_WINDOW_MODULE);
    const QString folder = runningProgramFolder();
    if (folder.isEmpty())
        return {};
    return {QDir(folder).filePath(name),
            QDir::cleanPath(folder + QStringLiteral("/" MORVELT_MODULE_DIR_FROM_PROGRAM "/") + name)};
}

// Says on stderr, and on the desktop, that Morvelt cannot show its window.
int refuseWindow(const QString &why)
{
    const QString text = why + QStringLiteral("\nInstall Morvelt again.");
    std::fprintf(stderr, "morvelt: %s\n", qPrintable(text));
    tellOnDesktop(text);
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("morvelt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVELT_VERSION));
    if (const std::optional<int> status = answerOnTerminal(argc, argv))
        return *status;

    const QStringList places = windowModulePlaces();
    for (const QString &place : places) {
        if (!QFileInfo::exists(place))
            continue;
        QLibrary module(place);
        // It stays for the program's life, as a linked library would.
        module.setLoadHints(QLibrary::PreventUnloadHint);
        const auto cannotLoad = [](const QString &why) {
            return refuseWindow(QStringLiteral("the window's part of Morvelt cannot be loaded: %1").arg(why));
        };
        if (!module.load())
            return cannotLoad(module.errorString());
        auto *build = reinterpret_cast<const char *(*)()>(module.resolve(MORVELT_WINDOW_BUILD));
        const QByteArray moduleBuild = build ? QByteArray(build()) : QByteArray();
        if (moduleBuild != MORVELT_BUILD_ID)
            return cannotLoad(QStringLiteral("%1 is of another build of Morvelt (%2, not %3)")
                                  .arg(place,
                                       moduleBuild.isEmpty() ? QStringLiteral("unknown") : QString::fromUtf8(moduleBuild),
                                       QStringLiteral(MORVELT_BUILD_ID)));
        auto *run = reinterpret_cast<int (*)(int *, char **)>(module.resolve(MORVELT_WINDOW_ENTRY));
        if (!run)
            return cannotLoad(module.errorString());
        return run(&argc, argv);
    }
    return refuseWindow(QStringLiteral("the window's part of Morvelt is missing (looked for %1).")
                            .arg(places.isEmpty() ? QStringLiteral("nothing: the program's own folder cannot be read")
                                                  : places.join(QStringLiteral(", "))));
}
