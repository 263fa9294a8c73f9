#include "application.h"
#include "journal.h"
#include "journal_options.h"
#include "message_dialogs.h"
#include "main_window.h"
#include "quit_signals.h"
#include "start_folder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QSessionManager>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace morvelt;

namespace {

// How long Morvelt, closing, lets the journal write what waits.
constexpr int JournalLastWriteMs = 3000;

QString journalLeftText(int count, const QString &journal)
{
    return QStringLiteral("Записей, ещё не записанных в журнал %1: %2. Они сохранены и будут записаны при "
                          "следующем запуске Morvelt с этим журналом.")
        .arg(journal)
        .arg(count);
}

int refuse(const QString &why)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(why));
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("morvelt"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MORVELT_VERSION));

    // Reading the journal back, --help and --version answer on a terminal
    // without a display.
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

    QApplication app(argc, argv);
    prepareApplication();

    // The folder to start in: the one given, the one chosen (from the
    // desktop menu), or the current one.
    QStringList arguments = app.arguments();
    const JournalOption journalOption = takeJournalOption(&arguments);
    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(arguments);
    const QStringList given = parser.positionalArguments();
    // A journal that can never be written is refused before anything else.
    std::unique_ptr<Journal> journal;
    if (journalOption.on) {
        QString error;
        const std::optional<JournalTarget> target = parseJournalTarget(journalOption.target, &error);
        if (target)
            journal = Journal::open(*target, &error);
        if (!journal)
            return refuse(error);
    }
    if (given.size() > 1)
        return refuse(QStringLiteral("give one FILE-OR-FOLDER at most; see --help"));
    // From the desktop menu there is no terminal to read a refusal: it is
    // shown, and the firmware folder asked for.
    const bool fromMenu = parser.isSet(askFolderOption());
    QString folder;
    if (!given.isEmpty()) {
        const StartFolder start = startFolderFor(given.first());
        if (!start.ok() && !fromMenu)
            return refuse(start.error());
        folder = start.ok() ? start.folder : askForFirmwareFolder(start);
        if (folder.isEmpty())
            return EXIT_SUCCESS;
    } else if (fromMenu) {
        folder = askForFirmwareFolder();
        if (folder.isEmpty())
            return EXIT_SUCCESS;
    }
    if (!folder.isEmpty() && !QDir::setCurrent(folder))
        return refuse(QStringLiteral("cannot open the folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));

    MainWindow form;
    if (journal) {
        form.setPressObserver(journal.get());
        QObject::connect(journal.get(), &Journal::waitingChanged, &form, &MainWindow::showJournalWaiting);
        form.showJournalWaiting(journal->waiting());
    }

    // Nothing of a run outlives the program: a signal to end it, the end of
    // the desktop session and a plain quit each end the run first.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &form, [&form](int signal) {
        form.endRun();
        QCoreApplication::exit(128 + signal);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, &MainWindow::endRun);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &MainWindow::endRun);

    form.show();
    const int status = app.exec();
    if (journal) {
        // A moment for the last records; what is left waits in the spool.
        if (const int left = journal->finish(JournalLastWriteMs); left > 0) {
            const QString text = journalLeftText(left, journal->target().display());
            std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
            if (status == 0)
                showJournalLeft(text);
        }
    }
    return status;
}
