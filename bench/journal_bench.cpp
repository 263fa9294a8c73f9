// The journal's figures: what it adds to a press, how large a record is,
// and whether a long shift leaks (how fast it is read back: report_bench.cpp).
#include "journal_bench.h"
#include "postgres_server.h"

#include "bench_support.h"
#include "journal.h"
#include "journal_database.h"
#include "launch_file.h"
#include "headless_window.h"
#include "main_window.h"
#include "programming_cycle.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QElapsedTimer>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace morvelt;

namespace {

// A bench folder, with the journal's default and spool places in it.
struct Scratch
{
    QTemporaryDir dir;
    Scratch()
    {
        QDir::setCurrent(dir.path());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    }
    void launchFile(const QByteArray &command) const
    {
        QFile file{QLatin1StringView(LaunchFileName)};
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("# Bench\n# " + command + "\n");
    }
};

std::unique_ptr<Journal> openJournal(const QString &path)
{
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(path, &error);
    std::unique_ptr<Journal> journal = target ? Journal::open(*target, &error) : nullptr;
    if (!journal)
        qFatal("the journal: %s", qPrintable(error));
    return journal;
}

// The window's stand-in: counts the messages.

void pressHeadless(ProgrammingCycle &cycle)
{
    QEventLoop loop;
    QObject::connect(&cycle, &ProgrammingCycle::finished, &loop, &QEventLoop::quit);
    if (cycle.start())
        loop.exec();
}

// Press → the first message shown, in the real window; the message box is
// closed as soon as it shows.
double pressSeconds(MainWindow &form)
{
    QElapsedTimer clock;
    double seconds = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); box && box->isVisible()) {
            if (seconds < 0)
                seconds = clock.nsecsElapsed() / 1e9;
            box->done(0);
        }
    });
    poll.start(0);
    QEventLoop loop;
    QObject::connect(&form.cycle(), &ProgrammingCycle::finished, &loop, &QEventLoop::quit);
    clock.start();
    form.program();
    // A press refused before anything ran has shown its box already.
    if (form.cycle().isRunning())
        loop.exec();
    return seconds;
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

} // namespace

namespace {

// One 4 KiB write made durable with fdatasync in `folder`: what a record that
// survives a power cut costs at least.
double durableWriteSeconds(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/sync-probe"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const QByteArray block(4096, 'x');
    QElapsedTimer clock;
    clock.start();
    const bool written = fd >= 0 && ::pwrite(fd, block.constData(), size_t(block.size()), 0) == block.size()
        && ::fdatasync(fd) == 0;
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (fd >= 0)
        ::close(fd);
    ::unlink(path.constData());
    return written ? seconds : -1;
}

// Hands every press to the journal, timing how long its start waits for
// the press's mark to be committed in the spool.
struct TimedMarks : PressObserver
{
    Journal *journal = nullptr;
    QList<double> marks;
    QElapsedTimer clock;

    PressMark pressStarted(const PressStart &start, int waitMs) override
    {
        clock.start();
        return timed(journal->pressStarted(start, waitMs));
    }
    PressMark lookAtMark() override { return timed(journal->lookAtMark()); }
    QString giveUpMark() override { return journal->giveUpMark(); }
    PressMark timed(const PressMark &mark)
    {
        if (mark.state != PressMark::State::NotYet)
            marks << clock.nsecsElapsed() / 1e9;
        return mark;
    }
    void pressEnded(const PressReport &report) override { journal->pressEnded(report); }
};

} // namespace

int journalCycle()
{
    // The same window pressing `true`, with the default journal and without,
    // and one durable write on the spool's file system; interleaved, so that
    // all three see the same machine.
    Scratch scratch;
    scratch.launchFile("true");
    std::unique_ptr<Journal> journal = openJournal({});
    const QString spoolFolder = QFileInfo(journal->spoolPath()).absolutePath();
    MainWindow form;
    form.show();
    QList<double> with, without, sync;
    TimedMarks timed;
    timed.journal = journal.get();
    for (int i = 0; i < 60; ++i) {
        form.setPressObserver(&timed);
        with << pressSeconds(form);
        form.setPressObserver(nullptr);
        without << pressSeconds(form);
        sync << durableWriteSeconds(spoolFolder);
    }
    const Stats o = stats(with), r = stats(without), f = stats(sync);
    const double reference = r.median + f.median;
    const double ratio = o.median / reference;
    row(QStringLiteral("One cycle on `true`, press → «Готово» shown, with the default journal (median)"),
        QStringLiteral("%1 ms").arg(o.median * 1000, 0, 'f', 2),
        QStringLiteral("%1 ms without + %2 ms for one fdatasync of 4 KiB")
            .arg(r.median * 1000, 0, 'f', 2)
            .arg(f.median * 1000, 0, 'f', 2),
        ratio, QStringLiteral("≤ 1.15×"), ratio <= 1.15);
    // Of that: the press's mark, committed before its command may start; it
    // is not waited onto the disk, so that it costs less than one durable
    // write.
    const Stats m = stats(timed.marks);
    row(QStringLiteral("A press's mark, committed in the spool before its command starts, default journal (median)"),
        QStringLiteral("%1 ms").arg(m.median * 1000, 0, 'f', 2),
        QStringLiteral("%1 ms for one fdatasync of 4 KiB").arg(f.median * 1000, 0, 'f', 2), m.median / f.median,
        QStringLiteral("≤ 1×"), m.median <= f.median);
    const JournalState left = journal->finish(5000);
    return left.spool.waiting == 0 && left.unsafe() == 0 ? 0 : 1;
}

int journalSize(const char *output)
{
    // 1000 presses of a command that prints a typical avrdude run.
    QFile typical(QFileInfo(QString::fromLocal8Bit(output)).absoluteFilePath());
    Scratch scratch;
    typical.open(QIODevice::ReadOnly);
    const qint64 outputBytes = typical.size();
    scratch.launchFile("cat " + QFile::encodeName(typical.fileName()));
    const QString path = scratch.dir.filePath(QStringLiteral("journal.sqlite"));
    {
        std::unique_ptr<Journal> journal = openJournal(path);
        HeadlessWindow window;
        window.record = false;
        ProgrammingCycle cycle(window);
        cycle.setObserver(journal.get());
        for (int i = 0; i < 1000; ++i)
            pressHeadless(cycle);
        journal->finish(60000);
    }
    {
        JournalTarget target;
        target.path = path;
        QString error;
        QSqlDatabase db = openJournalDatabase(target, QStringLiteral("size"), 5000, &error);
        QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("size"));
    const double perRecord = QFileInfo(path).size() / 1000.0;
    row(QStringLiteral("Journal size per record, a %1-byte avrdude run").arg(outputBytes),
        QStringLiteral("%1 KiB").arg(perRecord / 1024, 0, 'f', 2), QStringLiteral("%1 KiB of output").arg(outputBytes / 1024.0, 0, 'f', 2),
        perRecord / outputBytes, QStringLiteral("≤ 4 KiB"), perRecord <= 4096);
    return 0;
}

int journalSoak()
{
    // 10 000 journaled presses in one process: resident memory and open
    // files half way, once the database caches have filled, and at the end.
    Scratch scratch;
    scratch.launchFile("true");
    std::unique_ptr<Journal> journal = openJournal({});
    HeadlessWindow window;
    window.record = false;
    ProgrammingCycle cycle(window);
    cycle.setObserver(journal.get());
    qint64 rssHalfWay = 0;
    int filesHalfWay = 0;
    for (int i = 1; i <= 10000; ++i) {
        pressHeadless(cycle);
        if (i == 5000) {
            journal->finish(10000);
            rssHalfWay = memoryKiB("VmRSS:");
            filesHalfWay = openDescriptors();
        }
    }
    journal->finish(30000);
    const qint64 rss = memoryKiB("VmRSS:");
    const int files = openDescriptors();
    row(QStringLiteral("10 000 journaled cycles: resident memory, after 5000 → after 10 000"),
        QStringLiteral("%1 MiB").arg(rss / 1024.0, 0, 'f', 1), QStringLiteral("%1 MiB").arg(rssHalfWay / 1024.0, 0, 'f', 1),
        double(rss) / qMax<qint64>(rssHalfWay, 1), QStringLiteral("≤ +2 MiB"), rss <= rssHalfWay + 2048);
    row(QStringLiteral("10 000 journaled cycles: open files, after 5000 → after 10 000"), QString::number(files),
        QString::number(filesHalfWay), double(files) / qMax(filesHalfWay, 1), QStringLiteral("no more"),
        files <= filesHalfWay);
    return window.shown == 10000 ? 0 : 1;
}

namespace {

// The press's median, the same without the journal, and one durable write,
// interleaved; then its row against `budget`.
void comparedCycles(MainWindow &form, Journal &journal, const QString &figure)
{
    const QString spoolFolder = QFileInfo(journal.spoolPath()).absolutePath();
    QList<double> with, without, sync;
    for (int i = 0; i < 60; ++i) {
        form.setPressObserver(&journal);
        with << pressSeconds(form);
        form.setPressObserver(nullptr);
        without << pressSeconds(form);
        sync << durableWriteSeconds(spoolFolder);
    }
    form.setPressObserver(&journal);
    const Stats o = stats(with), r = stats(without), f = stats(sync);
    const double ratio = o.median / (r.median + f.median);
    row(figure, QStringLiteral("%1 ms").arg(o.median * 1000, 0, 'f', 2),
        QStringLiteral("%1 ms without + %2 ms for one fdatasync of 4 KiB")
            .arg(r.median * 1000, 0, 'f', 2)
            .arg(f.median * 1000, 0, 'f', 2),
        ratio, QStringLiteral("≤ 1.15×"), ratio <= 1.15);
}

// Lets the journal try its database once.
void untilChecked(Journal &journal)
{
    QElapsedTimer clock;
    clock.start();
    while (!journal.state().checked && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// A series for the presses that take a board number.
void makeSeries(const JournalTarget &target)
{
    QString error;
    {
        QSqlDatabase db = openJournalDatabase(target, QStringLiteral("series"), 5000, &error);
        if (!db.isOpen() || !prepareJournal(db, &error))
            qFatal("%s", qPrintable(error));
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("INSERT INTO board_series (name, first_number, last_number, next_number,"
                                       " block_size, created_ms) VALUES ('LN2', 1, 1000000, 1, 20, 0)")))
            qFatal("the series: %s", qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("series"));
}

} // namespace

int journalServerCycle()
{
    // The window pressing `true` with a PostgreSQL journal of its own
    // server, while it answers and once it is gone.
    Scratch scratch;
    scratch.launchFile("true");
    BenchPostgres server;
    std::unique_ptr<Journal> journal = openJournal(server.uri());
    MainWindow form;
    form.setJournal(journal.get());
    form.show();
    untilChecked(*journal);
    comparedCycles(form, *journal,
                   QStringLiteral("One cycle on `true`, press → «Готово» shown, with a PostgreSQL journal, the server "
                                  "up (median)"));
    server.down();
    comparedCycles(form, *journal,
                   QStringLiteral("One cycle on `true`, press → «Готово» shown, with a PostgreSQL journal, the server "
                                  "down (median)"));
    form.closeForGood();
    return 0;
}

int boardNumberCycle()
{
    // The window pressing `true` with a board number and without, taking
    // turns, with the default journal and with a PostgreSQL one.
    for (const bool postgres : {false, true}) {
        Scratch scratch;
        std::unique_ptr<BenchPostgres> server;
        if (postgres)
            server = std::make_unique<BenchPostgres>();
        QString error;
        const std::optional<JournalTarget> target = parseJournalTarget(postgres ? server->uri() : QString(), &error);
        makeSeries(*target);
        scratch.launchFile("true {board:LN2}");
        std::unique_ptr<Journal> journal = openJournal(postgres ? server->uri() : QString());
        MainWindow form;
        form.setJournal(journal.get());
        form.show();
        untilChecked(*journal);
        // The number of the last press, as the field right of the title
        // gives it whole: «№ 1066».
        const auto shownNumber = [&form] {
            return form.findChild<QLabel *>(QStringLiteral("boardLabel"))->accessibleName();
        };
        const auto numbered = [&] { return shownNumber().startsWith(u'№'); };
        // The first block comes from the journal.
        scratch.launchFile("true {board:LN2}");
        for (int i = 0; i < 50 && !numbered(); ++i)
            pressSeconds(form);
        QList<double> with, without;
        int refused = 0;
        QString last = shownNumber().section(u' ', 1, 1);
        for (int i = 0; i < 60; ++i) {
            scratch.launchFile("true {board:LN2}");
            with << pressSeconds(form);
            // Each press a number of its own, the next one.
            const QString number = shownNumber().section(u' ', 1, 1);
            if (number.toLongLong() != last.toLongLong() + 1)
                ++refused;
            last = number;
            scratch.launchFile("true");
            without << pressSeconds(form);
        }
        const Stats o = stats(with), r = stats(without);
        const double ratio = o.median / r.median;
        const bool pass = ratio <= 1.2 && refused == 0;
        row(QStringLiteral("One cycle on `true` taking a board number, %1 journal (median)")
                .arg(postgres ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite")),
            QStringLiteral("%1 ms%2").arg(o.median * 1000, 0, 'f', 2)
                .arg(refused ? QStringLiteral(", %1 not numbered").arg(refused) : QString()),
            QStringLiteral("%1 ms without a number").arg(r.median * 1000, 0, 'f', 2), ratio, QStringLiteral("≤ 1.2×"),
            pass);
        journal->finish(10000);
        form.closeForGood();
    }
    // The rows carry the verdict; the exit status says whether they could
    // be measured.
    return 0;
}
