// The journal's figures: what it adds to a press, how large a record is,
// and whether a long shift leaks (how fast it is read back: report_bench.cpp).
#include "journal_bench.h"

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
#include <QSqlQuery>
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
    for (int i = 0; i < 60; ++i) {
        form.setPressObserver(journal.get());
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
