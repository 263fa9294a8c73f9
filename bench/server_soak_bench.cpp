// A line's shift against a PostgreSQL journal whose server goes away and
// comes back again and again (a restart for an update, a power cut of the
// server's room): every restart costs the bench a connection, dropped and
// made anew, a block of board numbers asked again and records that wait in
// the spool meanwhile. None of it may stay behind in the bench's memory.
#include "server_soak_bench.h"

#include "bench_support.h"
#include "headless_window.h"
#include "journal.h"
#include "journal_database.h"
#include "launch_file.h"
#include "postgres_server.h"
#include "programming_cycle.h"
#include "scoped_connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace morvelt;

namespace {

void press(ProgrammingCycle &cycle)
{
    QEventLoop loop;
    QObject::connect(&cycle, &ProgrammingCycle::finished, &loop, &QEventLoop::quit);
    if (cycle.start())
        loop.exec();
}

int openFiles()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

int journalServerSoak(int presses, int restartEvery)
{
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("data"))));
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("state"))));
    QFile launchFile{QLatin1StringView(LaunchFileName)};
    if (!launchFile.open(QIODevice::WriteOnly) || launchFile.write("# Bench\n# true {board:LN2}\n") < 0)
        qFatal("the launch file");
    launchFile.close();

    BenchPostgres server;
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(server.uri(), &error);
    {
        const ScopedConnection connection(QStringLiteral("series"));
        QSqlDatabase db = openJournalDatabase(*target, connection.name(), 5000, &error);
        QSqlQuery query(db);
        if (!db.isOpen() || !prepareJournal(db, &error)
            || !query.exec(QStringLiteral("INSERT INTO board_series (name, first_number, last_number, next_number,"
                                          " block_size, created_ms) VALUES ('LN2', 1, 1000000000, 1, 20, 0)")))
            qFatal("the series: %s %s", qPrintable(error), qPrintable(query.lastError().text()));
    }
    std::unique_ptr<Journal> journal = Journal::open(*target, &error);
    if (!journal)
        qFatal("the journal: %s", qPrintable(error));
    HeadlessWindow window;
    window.record = false;
    ProgrammingCycle cycle(window);
    cycle.setObserver(journal.get());
    cycle.setBoardNumbers(journal.get());

    qint64 rssHalfWay = 0;
    int filesHalfWay = 0;
    for (int i = 1; i <= presses; ++i) {
        if (i % restartEvery == 0) {
            server.down();
            // A few presses while it is away: the records wait, the block
            // in the spool numbers them.
            for (int away = 0; away < 3; ++away)
                press(cycle);
            server.up();
        }
        press(cycle);
        if (i == presses / 2) {
            journal->finish(30000);
            rssHalfWay = memoryKiB("VmRSS:");
            filesHalfWay = openFiles();
        }
    }
    const JournalState left = journal->finish(60000);
    const qint64 rss = memoryKiB("VmRSS:");
    const int files = openFiles();
    const QString shape = QStringLiteral("%1 journaled cycles, PostgreSQL restarted every %2")
                              .arg(QLocale::c().toString(presses).replace(u',', u' '))
                              .arg(restartEvery);
    row(shape + QStringLiteral(": resident memory, half way → at the end"),
        QStringLiteral("%1 MiB").arg(rss / 1024.0, 0, 'f', 1), QStringLiteral("%1 MiB").arg(rssHalfWay / 1024.0, 0, 'f', 1),
        double(rss) / qMax<qint64>(rssHalfWay, 1), QStringLiteral("≤ +2 MiB"), rss <= rssHalfWay + 2048);
    row(shape + QStringLiteral(": open files, half way → at the end"), QString::number(files),
        QString::number(filesHalfWay), double(files) / qMax(filesHalfWay, 1), QStringLiteral("no more"),
        files <= filesHalfWay);
    const int pending = left.spool.waiting + left.unsafe();
    if (pending > 0)
        std::fprintf(stderr, "morvelt_bench: %d records still wait in the spool\n", pending);
    return window.shown >= presses && pending == 0 ? 0 : 1;
}
