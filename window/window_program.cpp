#include "window_program.h"

#include "application.h"
#include "bench_slot.h"
#include "terminal/command_line.h"
#include "heap_tuning.h"
#include "journal.h"
#include "terminal/journal_options.h"
#include "journal_sign.h"
#include "message_dialogs.h"
#include "main_window.h"
#include "private_paths.h"
#include "quit_signals.h"
#include "spool.h"
#include "start_folder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace morvelt {

namespace {

// How long Morvelt, closing, lets the journal write what waits, and then
// waits for its threads.
constexpr int JournalLastWriteMs = 3000;
constexpr int JournalStopMs = 500;

int refuse(const QString &why)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(why));
    return EXIT_FAILURE;
}

// What the command line asks of a start with a window.
struct StartRequest
{
    JournalOption journal;
    QStringList given; // FILE-OR-FOLDER
    bool fromMenu = false;
};

// Reads the command line; an option the parser does not know ends Morvelt
// with the parser's own message.
StartRequest readArguments(QStringList arguments)
{
    StartRequest request;
    request.journal = takeJournalOption(&arguments);
    QCommandLineParser parser;
    describeArguments(parser);
    parser.process(arguments);
    request.given = parser.positionalArguments();
    request.fromMenu = parser.isSet(askFolderOption());
    return request;
}

// Opens the journal that the option, or else the settings, ask for, if they
// ask for one. A journal that can never be written is refused: false, and
// why.
bool openJournal(const JournalOption &option, std::unique_ptr<Journal> *journal, QString *error)
{
    std::optional<JournalTarget> target;
    if (!chooseJournal(option, &target, error))
        return false;
    // The spool's folder is checked as the journal's is, at the start, so
    // that a folder another user could have planted is refused before any
    // window.
    if (target && !checkPrivatePath(QFileInfo(Spool::pathFor(*target)).absolutePath(), error)) {
        *error = QStringLiteral("the journal's spool: ") + *error;
        return false;
    }
    if (target)
        *journal = Journal::open(*target, error);
    return !target || *journal != nullptr;
}

// Makes the folder to start in the current one: the one given, or the one
// chosen (from the desktop menu); without either, the current folder stays.
// Returns the exit status where Morvelt ends instead: a refusal, or a
// choice cancelled.
std::optional<int> enterStartFolder(const StartRequest &request)
{
    if (request.given.size() > 1)
        return refuse(QStringLiteral("give one FILE-OR-FOLDER at most; see --help"));
    // From the desktop menu there is no terminal to read a refusal: it is
    // shown, and the firmware folder asked for.
    QString folder;
    if (!request.given.isEmpty()) {
        const StartFolder start = startFolderFor(request.given.first());
        if (!start.ok() && !request.fromMenu)
            return refuse(start.error());
        folder = start.ok() ? start.folder : askForFirmwareFolder(start);
        if (folder.isEmpty())
            return EXIT_SUCCESS;
    } else if (request.fromMenu) {
        folder = askForFirmwareFolder();
        if (folder.isEmpty())
            return EXIT_SUCCESS;
    }
    if (!folder.isEmpty() && !QDir::setCurrent(folder))
        return refuse(QStringLiteral("cannot open the folder %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    return std::nullopt;
}

// A moment for the last records; the user is told exactly what is left
// where. Returns whether the journal's threads stopped: one may hang in a
// call to a server, and Morvelt then ends without waiting for it.
bool finishJournal(Journal &journal, int status)
{
    const JournalState state = journal.finish(JournalLastWriteMs);
    if (const QString text = journalLeftText(state, journal.target().display(), journal.spoolPath());
        !text.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(text));
        if (status == 0)
            showJournalLeft(text);
    }
    return journal.shutDown(JournalStopMs);
}

// Shows the window and runs until it closes or a signal ends Morvelt; then
// the journal, if there is one, finishes while the window and the signals'
// handling still stand. Returns the exit status.
int runWindow(QApplication &app, Journal *journal)
{
    // Claimed once, for the window's life: other Morvelt windows on this PC
    // open beside this one.
    const BenchSlot bench;
    MainWindow form;
    form.setBenchSlot(&bench);
    if (journal) {
        journal->setBench(bench.number());
        form.setJournal(journal);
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
    // Nothing more is pressed or told while the journal finishes.
    form.closeForGood();
    if (journal && !finishJournal(*journal, status)) {
        // Everything it holds is in the spool by now.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace

int runWindowProgram(int &argc, char *argv[])
{
    keepLargeBlocksForReuse();
    QApplication app(argc, argv);
    prepareApplication();
    const StartRequest request = readArguments(app.arguments());
    // A journal that can never be written is refused before anything else.
    std::unique_ptr<Journal> journal;
    if (QString error; !openJournal(request.journal, &journal, &error)) {
        // From the desktop there is no terminal to read it.
        if (request.fromMenu)
            showStartRefusal(journalRefusedText(error));
        return refuse(error);
    }
    if (const std::optional<int> status = enterStartFolder(request))
        return *status;
    return runWindow(app, journal.get());
}

} // namespace morvelt

// The entry that Morvelt's program looks up in this module.
extern "C" Q_DECL_EXPORT int morveltRunWindowProgram(int *argc, char **argv)
{
    return morvelt::runWindowProgram(*argc, argv);
}

// The build this module is of: the program loads only its own build's.
extern "C" Q_DECL_EXPORT const char *morveltWindowBuild()
{
    return MORVELT_BUILD_ID;
}
