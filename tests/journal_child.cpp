// A bench without a screen, for the journal's tests: presses the button N
// times in the current folder with the journal on, as the window does, and
// writes a line "shown" the moment each outcome message would show, and
// "board N" for each board number it put on a command line.
//
//   journal_child TARGET PRESSES    then "waiting K" once it is done
//
// With JOURNAL_CHILD_STEPS set, each press waits for a line on its standard
// input (up to PRESSES of them; the end of the input ends the presses).
#include "headless_window.h"
#include "journal.h"
#include "programming_cycle.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <unistd.h>

using namespace morvelt;


int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(QString::fromLocal8Bit(argv[1]), &error);
    std::unique_ptr<Journal> journal = target ? Journal::open(*target, &error) : nullptr;
    if (!journal) {
        std::fprintf(stderr, "journal_child: %s\n", qPrintable(error));
        return 1;
    }
    HeadlessWindow bench;
    bench.record = false;
    bench.onBoard = [](const QString &label) {
        std::printf("board %s\n", qPrintable(label));
        std::fflush(stdout);
    };
    bench.onMessage = [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
    };
    ProgrammingCycle cycle(bench);
    cycle.setObserver(journal.get());
    cycle.setBoardNumbers(journal.get());
    const int presses = QByteArray(argv[2]).toInt();
    const bool steps = qEnvironmentVariableIsSet("JOURNAL_CHILD_STEPS");
    for (int i = 0; i < presses; ++i) {
        char line[16];
        if (steps && !std::fgets(line, sizeof line, stdin))
            break;
        QEventLoop loop;
        QObject::connect(&cycle, &ProgrammingCycle::finished, &loop, &QEventLoop::quit);
        if (cycle.start())
            loop.exec();
    }
    // As Morvelt closes: a bounded moment for the journal, then the end,
    // whatever a server does.
    const JournalState left = journal->finish(qEnvironmentVariableIntValue("JOURNAL_CHILD_FINISH_MS") > 0
                                                  ? qEnvironmentVariableIntValue("JOURNAL_CHILD_FINISH_MS")
                                                  : 10000);
    std::printf("waiting %d\n", left.spool.waiting + left.unsafe());
    std::fflush(stdout);
    if (!journal->shutDown(500)) {
        std::fputs("journal_child: the journal did not stop in time\n", stderr);
        ::_exit(0);
    }
    return 0;
}
