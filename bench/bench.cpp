// Morvelt's benchmarks; each figure is measured beside its reference in the
// same run. bench/run calls one subcommand per process and collects the rows.
#include "bench_support.h"
#include "journal_bench.h"
#include "report_bench.h"
#include "server_soak_bench.h"
#include "launch_file.h"
#include "headless_window.h"
#include "heap_tuning.h"
#include "main_window.h"
#include "outcome_table.h"
#include "programming_cycle.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <functional>

using namespace morvelt;

namespace {

QString writer()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/bench_writer");
}

void writeLaunchFile(const QByteArray &command)
{
    QFile file{QLatin1StringView(LaunchFileName)};
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("# Bench\n# " + command + "\n");
}

// A window stand-in that only counts.

// Runs one cycle headless; returns seconds.
double headlessCycle(ProgrammingCycle &cycle)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QObject::connect(&cycle, &ProgrammingCycle::finished, &loop, &QEventLoop::quit);
    if (!cycle.start())
        return -1;
    loop.exec();
    return clock.nsecsElapsed() / 1e9;
}

double commandSeconds(const QString &program, const QStringList &arguments)
{
    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return clock.nsecsElapsed() / 1e9;
}

// A cycle without a window, in a scratch folder whose launch file runs the
// writer for `bytes`.
struct HeadlessBench
{
    QTemporaryDir dir;
    HeadlessWindow window;
    ProgrammingCycle cycle{window};

    explicit HeadlessBench(qint64 bytes)
    {
        window.record = false;
        QDir::setCurrent(dir.path());
        writeLaunchFile(writer().toUtf8() + ' ' + QByteArray::number(bytes));
    }
};

int throughput(qint64 bytes)
{
    HeadlessBench bench(bytes);
    QList<double> ours, reference;
    for (int i = 0; i < 5; ++i) {
        ours << headlessCycle(bench.cycle);
        reference << commandSeconds(QStringLiteral("sh"),
                                    {QStringLiteral("-c"), QStringLiteral("\"$0\" %1 | cat >/dev/null").arg(bytes),
                                     writer()});
    }
    const double oursBest = stats(ours).min, refBest = stats(reference).min;
    const double mib = bytes / 1048576.0;
    const double ratio = refBest / oursBest;
    row(QStringLiteral("Capture throughput, %1 MiB").arg(mib),
        QStringLiteral("%1 MiB/s").arg(mib / oursBest, 0, 'f', 0),
        QStringLiteral("%1 MiB/s").arg(mib / refBest, 0, 'f', 0), ratio, QStringLiteral("≥ 0.5× (stretch 0.8×)"),
        ratio >= 0.5);
    return 0;
}

int memory(qint64 bytes)
{
    HeadlessBench bench(bytes);
    const qint64 idle = memoryKiB("VmRSS:");
    headlessCycle(bench.cycle);
    const qint64 peak = memoryKiB("VmHWM:");
    const double extraMiB = (peak - idle) / 1024.0;
    row(QStringLiteral("Peak memory capturing %1 MiB").arg(bytes / 1048576),
        QStringLiteral("%1 MiB peak").arg(peak / 1024.0, 0, 'f', 1),
        QStringLiteral("%1 MiB idle").arg(idle / 1024.0, 0, 'f', 1), double(peak) / double(idle),
        QStringLiteral("≤ idle + 64 MiB (+%1 MiB)").arg(extraMiB, 0, 'f', 1), extraMiB <= 64);
    return 0;
}

// Notes the time on `clock` when a message box first gets `event`, and
// closes the box right after.
class DialogTimer : public QObject
{
public:
    DialogTimer(QEvent::Type event, const QElapsedTimer &clock)
        : m_event(event)
        , m_clock(clock)
    {
        qApp->installEventFilter(this);
    }
    ~DialogTimer() override { qApp->removeEventFilter(this); }

    QList<double> seconds;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == m_event && box->isVisible() && box->property("timed").isNull()) {
            box->setProperty("timed", true);
            seconds << m_clock.nsecsElapsed() / 1e9;
            QTimer::singleShot(0, box, [box] { box->done(0); });
        }
        return false;
    }

private:
    QEvent::Type m_event;
    const QElapsedTimer &m_clock;
};

// Presses the button and waits until the cycle is over.
void pressAndWait(MainWindow &form)
{
    QEventLoop loop;
    QObject::connect(&form.cycle(), &ProgrammingCycle::finished, &loop, &QEventLoop::quit);
    form.program();
    loop.exec();
}

// Child's end → the first outcome dialog painted, in the real window.
QList<double> readySeconds(qint64 bytes, bool lineEnds, int repeats)
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeLaunchFile(writer().toUtf8() + ' ' + QByteArray::number(bytes) + (lineEnds ? "" : " nl0"));
    MainWindow form;
    form.show();
    QElapsedTimer sinceEnd;
    QObject::connect(&form.cycle(), &ProgrammingCycle::runEnded, [&] { sinceEnd.start(); });
    DialogTimer timer(QEvent::Paint, sinceEnd);
    for (int i = 0; i < repeats; ++i)
        pressAndWait(form);
    return timer.seconds;
}

// Each size is measured in a process of its own: what one size leaves in
// the heap (freed blocks that the next can take without new pages, or a
// raised threshold for mapping large blocks) would otherwise decide the
// figure of the next.
QList<double> readySecondsApart(qint64 bytes, bool lineEnds, int repeats)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("ready-size"), QString::number(bytes), lineEnds ? QStringLiteral("lines") : QStringLiteral("nl0"),
                 QString::number(repeats)});
    child.waitForFinished(-1);
    QList<double> seconds;
    for (const QByteArray &value : child.readAllStandardOutput().split(' ')) {
        bool ok = false;
        const double s = value.trimmed().toDouble(&ok);
        if (ok)
            seconds << s;
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || seconds.size() != repeats)
        qFatal("the window-ready child for %lld bytes failed", bytes);
    return seconds;
}

int readySize(qint64 bytes, bool lineEnds, int repeats)
{
    for (const double s : readySeconds(bytes, lineEnds, repeats))
        std::printf("%.6f ", s);
    std::printf("\n");
    return 0;
}

int ready()
{
    const Stats reference = stats(readySecondsApart(1024, true, 5));
    auto ms = [](double s) { return QString::number(s * 1000, 'f', 0); };
    auto show = [&](const Stats &s) {
        return QStringLiteral("%1/%2/%3 ms").arg(ms(s.min), ms(s.median), ms(s.max));
    };
    const struct
    {
        qint64 bytes;
        bool lineEnds;
        const char *name;
        int repeats;
    } sizes[] = {{1 << 20, true, "1 MB", 5},
                 {50 << 20, true, "50 MB", 5},
                 {50 << 20, false, "50 MB, no line ends", 5},
                 {qint64(1) << 30, true, "1 GiB", 3}};
    for (const auto &size : sizes) {
        const Stats s = stats(readySecondsApart(size.bytes, size.lineEnds, size.repeats));
        row(QStringLiteral("Child's end → window ready, %1 (min/median/max)").arg(QLatin1StringView(size.name)),
            show(s), show(reference) + QStringLiteral(" for 1 kB"), s.median / reference.median,
            QStringLiteral("≤ 50 ms (median)"), s.median <= 0.05);
    }
    return 0;
}

// The worst lateness of a 10 ms timer in the window's thread, from `begin`
// until `done` says stop (what follows is not counted); milliseconds.
double worstLateness(const std::function<void()> &begin, const std::function<bool()> &done)
{
    constexpr qint64 PeriodNs = 10'000'000;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QElapsedTimer clock;
    qint64 last = 0, worst = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (!done())
            worst = qMax(worst, now - last - PeriodNs);
        last = now;
    });
    clock.start();
    timer.start();
    begin();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return worst / 1e6;
}

int lateness(bool lineEnds)
{
    // The real window with its live view, a 1 GiB flood of programmer-like
    // lines; beside it, the same timer in the idle window for as long.
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeLaunchFile(writer().toUtf8() + ' ' + QByteArray::number(qint64(1) << 30) + (lineEnds ? "" : " nl0"));
    MainWindow form;
    form.show();
    QElapsedTimer unused;
    DialogTimer closer(QEvent::Show, unused);
    QList<double> ours, idle;
    for (int i = 0; i < 3; ++i) {
        bool ended = false;
        auto connection = QObject::connect(&form.cycle(), &ProgrammingCycle::runEnded, [&] { ended = true; });
        QElapsedTimer runTime;
        runTime.start();
        ours << worstLateness([&] { form.program(); }, [&] { return ended; });
        const qint64 ms = runTime.elapsed();
        QObject::disconnect(connection);
        QEventLoop settle;
        QObject::connect(&form.cycle(), &ProgrammingCycle::finished, &settle, &QEventLoop::quit);
        if (form.cycle().isRunning())
            settle.exec();
        QElapsedTimer idleTime;
        idleTime.start();
        idle << worstLateness([] {}, [&] { return idleTime.elapsed() >= ms; });
    }
    const Stats o = stats(ours), r = stats(idle);
    row(QStringLiteral("Worst lateness of a 10 ms timer during a 1 GiB flood%1, live view (max of 3)")
            .arg(lineEnds ? QString() : QStringLiteral(" without line ends")),
        QStringLiteral("%1 ms").arg(o.max, 0, 'f', 1), QStringLiteral("%1 ms idle").arg(r.max, 0, 'f', 1),
        o.max / qMax(r.max, 0.1), QStringLiteral("≤ 16 ms, one frame"), o.max <= 16);
    return 0;
}

int wholeCycle()
{
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    writeLaunchFile("true");
    MainWindow form;
    form.show();
    QList<double> reference;
    QElapsedTimer clock;
    DialogTimer timer(QEvent::Show, clock);
    for (int i = 0; i < 40; ++i) {
        clock.start();
        pressAndWait(form);
        reference << commandSeconds(QStringLiteral("true"), {});
    }
    const QList<double> ours = timer.seconds;
    const Stats o = stats(ours), r = stats(reference);
    const double ratio = o.median / r.median;
    row(QStringLiteral("One cycle on `true`, press → «Готово» shown (median)"),
        QStringLiteral("%1 ms").arg(o.median * 1000, 0, 'f', 2), QStringLiteral("%1 ms").arg(r.median * 1000, 0, 'f', 2),
        ratio, QStringLiteral("≤ 1.5×"), ratio <= 1.5);
    return 0;
}

int judge()
{
    // 1 GiB of programmer-like text without any phrase.
    QProcess source;
    source.start(writer(), {QString::number(65536)});
    source.waitForFinished(-1);
    const QByteArray block = source.readAll();
    const qint64 total = qint64(1) << 30;
    QByteArray data(total, Qt::Uninitialized);
    for (qint64 at = 0; at < total; at += block.size())
        std::memcpy(data.data() + at, block.constData(), size_t(qMin<qint64>(block.size(), total - at)));

    QList<double> reference;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        const void *hit = memmem(data.constData(), size_t(data.size()), "error", 5);
        reference << clock.nsecsElapsed() / 1e9;
        if (hit)
            return 1;
    }
    const double ref = stats(reference).min;
    for (qsizetype piece : {qsizetype(65536), qsizetype(4096), qsizetype(255)}) {
        QList<double> ours;
        for (int i = 0; i < 3; ++i) {
            OutcomeJudge judge;
            QElapsedTimer clock;
            clock.start();
            for (qint64 at = 0; at < total; at += piece)
                judge.feed(QByteArrayView(data).sliced(at, qMin<qint64>(piece, total - at)));
            ours << clock.nsecsElapsed() / 1e9;
            if (judge.messages({}).first().kind != MessageKind::Information)
                return 1;
        }
        const double o = stats(ours).min;
        const double ratio = ref / o;
        row(QStringLiteral("Judging 1 GiB in %1-byte pieces").arg(piece),
            QStringLiteral("%1 MiB/s").arg(1024 / o, 0, 'f', 0),
            QStringLiteral("%1 MiB/s (memmem \"error\")").arg(1024 / ref, 0, 'f', 0), ratio, QStringLiteral("≥ 0.5×"),
            ratio >= 0.5);
    }
    return 0;
}

// exec → first paint, and the peak RSS at that moment, of a probe binary.
QPair<double, qint64> probeStart(const QString &probe)
{
    QElapsedTimer clock;
    QProcess process;
    clock.start();
    process.start(QCoreApplication::applicationDirPath() + u'/' + probe, {});
    while (!process.canReadLine() && process.waitForReadyRead(10000)) {
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const QByteArray line = process.readLine().trimmed();
    process.waitForFinished(5000);
    return {seconds, line.startsWith("painted ") ? line.mid(8).toLongLong() : -1};
}

int startup()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    QList<double> ours, hello;
    QList<double> oursRss, helloRss;
    probeStart(QStringLiteral("probe_morvelt")); // warm the file cache
    probeStart(QStringLiteral("probe_hello"));
    for (int i = 0; i < 31; ++i) {
        const auto o = probeStart(QStringLiteral("probe_morvelt"));
        const auto h = probeStart(QStringLiteral("probe_hello"));
        if (o.second < 0 || h.second < 0)
            return 1;
        ours << o.first;
        hello << h.first;
        oursRss << double(o.second);
        helloRss << double(h.second);
    }
    const Stats o = stats(ours), h = stats(hello);
    const double ratio = o.median / h.median;
    row(QStringLiteral("Start-up, exec → first paint (%1, median)").arg(platform),
        QStringLiteral("%1 ms").arg(o.median * 1000, 0, 'f', 1), QStringLiteral("%1 ms hello world").arg(h.median * 1000, 0, 'f', 1),
        ratio, QStringLiteral("≤ 1.1×"), ratio <= 1.1);
    const double rssRatio = stats(oursRss).median / stats(helloRss).median;
    row(QStringLiteral("Start-up peak RSS (%1)").arg(platform),
        QStringLiteral("%1 MiB").arg(stats(oursRss).median / 1024, 0, 'f', 1),
        QStringLiteral("%1 MiB hello world").arg(stats(helloRss).median / 1024, 0, 'f', 1), rssRatio,
        QStringLiteral("≤ 1.1×"), rssRatio <= 1.1);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray figure = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const qint64 bytes = argc > 2 ? QByteArray(argv[2]).toLongLong() : qint64(1) << 30;
    if (figure == "throughput" || figure == "memory" || figure == "judge" || figure == "startup") {
        QCoreApplication app(argc, argv);
        if (figure == "startup")
            return startup();
        if (figure == "throughput")
            return throughput(bytes);
        if (figure == "memory")
            return memory(bytes);
        return judge();
    }
    if (figure == "journal-report" || figure == "journal-fill" || figure == "journal-size" || figure == "journal-soak") {
        QCoreApplication app(argc, argv);
        if (figure == "journal-fill" && argc > 3)
            return journalFill(argv[2], argv[3]);
        if (figure == "journal-report") {
            if (argc < 4) {
                std::fprintf(stderr, "usage: morvelt_bench journal-report MORVELT TRANSCRIPT [sqlite|postgresql]\n");
                return 2;
            }
            if (argc > 4)
                return journalReportScale(argv[2], argv[3], QString::fromLocal8Bit(argv[4]));
            return journalReportScale(argv[2], argv[3], QStringLiteral("sqlite"))
                | journalReportScale(argv[2], argv[3], QStringLiteral("postgresql"));
        }
        if (figure == "journal-size")
            return journalSize(argc > 2 ? argv[2] : "");
        return journalSoak();
    }
    // The window's figures, with the heap as the program keeps it.
    if (figure == "journal-cycle" || figure == "journal-server-cycle" || figure == "board-number-cycle") {
        keepLargeBlocksForReuse();
        QApplication app(argc, argv);
        if (figure == "journal-server-cycle")
            return journalServerCycle();
        if (figure == "board-number-cycle")
            return boardNumberCycle();
        return journalCycle();
    }
    if (figure == "journal-server-soak") {
        // The heap as the program keeps it.
        keepLargeBlocksForReuse();
        QCoreApplication app(argc, argv);
        return journalServerSoak(argc > 2 ? QByteArray(argv[2]).toInt() : 10000,
                                 argc > 3 ? QByteArray(argv[3]).toInt() : 300);
    }
    if (figure == "journal-catch-up") {
        QCoreApplication app(argc, argv);
        return journalCatchUp();
    }
    if (figure == "ready" || figure == "cycle" || figure == "lateness" || figure == "ready-size") {
        keepLargeBlocksForReuse();
        QApplication app(argc, argv);
        if (figure == "ready-size" && argc > 4)
            return readySize(bytes, QByteArray(argv[3]) == "lines", QByteArray(argv[4]).toInt());
        if (figure == "lateness")
            return lateness(true) | lateness(false);
        return figure == "ready" ? ready() : wholeCycle();
    }
    std::fprintf(stderr, "usage: morvelt_bench throughput|memory|judge|ready|cycle|lateness|startup [BYTES]\n"
                         "       morvelt_bench journal-cycle|journal-server-cycle|board-number-cycle|journal-catch-up|journal-soak\n"
                         "       morvelt_bench journal-server-soak [PRESSES [RESTART-EVERY]]\n"
                         "       morvelt_bench journal-report MORVELT TRANSCRIPT [sqlite|postgresql] | journal-size AVRDUDE-OUTPUT\n");
    return 2;
}
