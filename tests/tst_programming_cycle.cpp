#include "programming_cycle.h"
#include "headless_window.h"
#include "test_support.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <functional>

using namespace morvelt;

namespace {

// Plays the window's part and records what the cycle asked of it, in order.
using Recorder = HeadlessWindow;

const QString Done = QStringLiteral("I:Готово");
const QString Generic = QStringLiteral("E:Ошибка.");

// Presses the button once and waits until the cycle is over.
bool press(ProgrammingCycle &cycle)
{
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    if (!cycle.start())
        return false;
    return finished.wait(60000);
}

// A cycle in a scratch folder of its own, with the window stand-in.
struct CycleBench
{
    ScratchFolder folder;
    Recorder window;
    ProgrammingCycle cycle{window};
};

} // namespace

class TestProgrammingCycle : public QObject
{
    Q_OBJECT

private slots:
    void runsWholeCycleInOrder();
    void startsEachPressAfresh();
    void showsTheRunAsItHappens();
    void reportsUnreadableLaunchFile();
    void reportsCommandThatCannotStart();
    void ignoresPressDuringCycle();
    void abortsOnRequest();
    void shutdownLeavesNoChild();
    void judgesHugeOutputInFlatMemory();
    void reportsMissingUsbasp();
};

void TestProgrammingCycle::runsWholeCycleInOrder()
{
    ScratchFolder folder;
    const QByteArray command = child("interleave.sh");
    folder.writeLaunchFile("Title", command);
    Recorder window;
    ProgrammingCycle cycle(window);
    window.onMessage = [&] {
        // The cycle has emptied its command line and shown its transcript
        // before the first message.
        QVERIFY(cycle.commandLine().isEmpty());
        QVERIFY(cycle.isRunning());
    };
    QVERIFY(press(cycle));

    // The header shows at the press; the last progress steps are counted
    // before the transcript replaces the live view.
    QCOMPARE(window.events.first(), QStringLiteral("live"));
    QCOMPARE(window.events.mid(window.events.size() - 4),
             (QStringList{QStringLiteral("progress"), QStringLiteral("transcript"), QStringLiteral("reset"), Done}));
    QVERIFY(window.steps >= 1);
    QCOMPARE(window.transcripts, QStringList{QStringLiteral("Командная строка:\n") + QString::fromUtf8(command)
                                              + QStringLiteral("\n\nout1\nerr1\nout2\nerr2\nout3\n")});
    QVERIFY(cycle.commandLine().isEmpty());
    QVERIFY(cycle.capturedOutput().isEmpty());
    QVERIFY(!cycle.isRunning());
}

void TestProgrammingCycle::startsEachPressAfresh()
{
    CycleBench bench;
    auto &[folder, window, cycle] = bench;
    folder.writeLaunchFile("T", child("exit3.sh"));
    QVERIFY(press(cycle));
    // The second line is read again at the next press.
    folder.writeLaunchFile("T", child("write600.sh"));
    QVERIFY(press(cycle));

    QCOMPARE(window.events.filter(QStringLiteral(":")),
             (QStringList{Generic, Done}));
    QCOMPARE(window.transcripts.last(),
             QStringLiteral("Командная строка:\n") + QString::fromUtf8(child("write600.sh")) + QStringLiteral("\n\n")
                 + QString(600, u'0'));
}

void TestProgrammingCycle::showsTheRunAsItHappens()
{
    CycleBench bench;
    auto &[folder, window, cycle] = bench;
    folder.writeLaunchFile("T", "echo earlier run");
    QVERIFY(press(cycle));

    // From the press on, this run only: its header, then its output.
    const QByteArray command = child("slow.sh");
    folder.writeLaunchFile("T", command);
    const QString header = QStringLiteral("Командная строка:\n") + QString::fromUtf8(command) + QStringLiteral("\n\n");
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    QVERIFY(cycle.start());
    QCOMPARE(window.live, header);
    QTRY_COMPARE(window.live, header + QStringLiteral("first line\n"));
    QVERIFY(cycle.isChildRunning());
    QTRY_COMPARE(window.live, header + QStringLiteral("first line\nsecond line\n"));
    QVERIFY(cycle.isChildRunning());
    QVERIFY(finished.wait(10000));
    QCOMPARE(window.transcripts.last(), window.live);
    QVERIFY(!window.liveKeptTooMuch);
}

void TestProgrammingCycle::reportsUnreadableLaunchFile()
{
    CycleBench bench;
    auto &[folder, window, cycle] = bench;
    QVERIFY(!cycle.start());
    QCOMPARE(window.events, QStringList{QStringLiteral("report:File not found")});
    QVERIFY(!cycle.isRunning());

    QVERIFY(QDir().mkdir(QStringLiteral("avrdude.conf")));
    QVERIFY(!cycle.start());
    QCOMPARE(window.events.last(), QStringLiteral("report:File access denied"));
    QVERIFY(window.transcripts.isEmpty());
}

void TestProgrammingCycle::reportsCommandThatCannotStart()
{
    CycleBench bench;
    auto &[folder, window, cycle] = bench;

    folder.writeLaunchFile("T", "no-such-programmer -p m8");
    QVERIFY(press(cycle));
    QCOMPARE(window.events, (QStringList{QStringLiteral("live"), QStringLiteral("transcript"), QStringLiteral("reset"),
                                         Generic}));
    const QString text = window.transcripts.last();
    QVERIFY2(text.startsWith(QStringLiteral("Командная строка:\nno-such-programmer -p m8\n\nНе удалось запустить "
                                            "команду: no-such-programmer")),
             qPrintable(text));
    QCOMPARE(text.count(u'\n'), 3);

    // A launch file with one line has an empty command line.
    folder.write(QStringLiteral("avrdude.conf"), "# Title only\n");
    QVERIFY(press(cycle));
    QCOMPARE(window.events.last(), Generic);
    QCOMPARE(window.transcripts.last(),
             QStringLiteral("Командная строка:\n\n\nНе удалось запустить команду: командная строка пуста"));
}

// A cycle whose programmer runs until it is stopped, started.
struct EndlessCycle
{
    ScratchFolder folder;
    Recorder window;
    ProgrammingCycle cycle{window};
    QSignalSpy finished{&cycle, &ProgrammingCycle::finished};

    EndlessCycle()
    {
        folder.writeLaunchFile("T", child("forever.sh"));
        QVERIFY(cycle.start());
    }
};

void TestProgrammingCycle::ignoresPressDuringCycle()
{
    EndlessCycle running;
    ScratchFolder &folder = running.folder;
    ProgrammingCycle &cycle = running.cycle;
    Recorder &window = running.window;
    QSignalSpy &finished = running.finished;
    folder.writeLaunchFile("T", "true");
    QVERIFY(!cycle.start());
    QVERIFY(cycle.isChildRunning());
    cycle.abort();
    QVERIFY(finished.wait(10000));
    QCOMPARE(window.transcripts.size(), 1);
}

void TestProgrammingCycle::abortsOnRequest()
{
    EndlessCycle running;
    ProgrammingCycle &cycle = running.cycle;
    Recorder &window = running.window;
    QSignalSpy &finished = running.finished;
    QTRY_VERIFY(window.steps > 0);
    cycle.abort();
    QVERIFY(finished.wait(10000));
    QCOMPARE(window.events.last(), Generic);
    QCOMPARE(window.transcripts.last(), QStringLiteral("Командная строка:\n") + QString::fromUtf8(child("forever.sh"))
                                            + QStringLiteral("\n\nrunning\nПрограммирование прервано."));
}

void TestProgrammingCycle::shutdownLeavesNoChild()
{
    ScratchFolder folder;
    folder.writeLaunchFile("T", child("ignore_term.sh"));
    Recorder window;
    ProgrammingCycle cycle(window);
    QVERIFY(cycle.start());
    QTRY_VERIFY(window.steps > 0);
    const qint64 pid = cycle.childProcessId();
    QVERIFY(pid > 0);
    cycle.shutdown();
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    QTest::qWait(50);
    QVERIFY(window.transcripts.isEmpty());
    QVERIFY(!cycle.isRunning());
}

void TestProgrammingCycle::judgesHugeOutputInFlatMemory()
{
    // 1 GiB of NULs without a line end, then a phrase: judged, and only the
    // head and the tail are kept.
    ScratchFolder folder;
    const qint64 size = qint64(1) << 30;
    folder.writeLaunchFile("T", child("flood.sh") + ' ' + QByteArray::number(size));
    Recorder window;
    ProgrammingCycle cycle(window);
    qsizetype largestKept = 0;
    QObject probe;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &probe,
                     [&] { largestKept = qMax(largestKept, cycle.capturedOutput().keptBytes()); });
    sampler.start(5);
    QVERIFY(press(cycle));

    QCOMPARE(window.events.last(), QStringLiteral("E:Ошибка верификации."));
    // Head, tail and at most one piece of QProcess's buffer beyond it.
    QVERIFY(largestKept <= OutputCapture::DefaultHeadBytes + OutputCapture::DefaultTailBytes + 1024 * 1024);
    // Every byte is shown or counted: NULs show as one symbol each.
    const QString &text = window.transcripts.last();
    const QRegularExpressionMatch marker =
        QRegularExpression(QStringLiteral("\\n\\[… пропущено (\\d+) байт …\\]\\n")).match(text);
    QVERIFY(marker.hasMatch());
    const qint64 shownBytes = text.count(QChar(0x2400)) + qsizetype(std::strlen(" verification error\n"));
    QCOMPARE(shownBytes + marker.captured(1).toLongLong(), size + 20);
    QVERIFY(text.endsWith(QStringLiteral(" verification error\n")));
    QVERIFY(text.size() < 3 * 1024 * 1024);
    // The live view stayed within its bounds meanwhile.
    QVERIFY(window.live.size() < 2 * (LiveTranscript::HeadBytes + LiveTranscript::TailBytes));
}

void TestProgrammingCycle::reportsMissingUsbasp()
{
    // The ready example as shipped, run by the real programmer software with
    // no USBasp attached.
    if (QStandardPaths::findExecutable(QStringLiteral("avrdude")).isEmpty())
        QSKIP("avrdude is not installed");
    ScratchFolder folder;
    const QDir example(QStringLiteral(MORVELT_EXAMPLES "/usbasp-atmega8"));
    for (const QString &name : {QStringLiteral("avrdude.conf"), QStringLiteral("blink.hex")})
        QVERIFY(QFile::copy(example.filePath(name), folder.file(name)));
    Recorder window;
    ProgrammingCycle cycle(window);
    QVERIFY(press(cycle));
    QCOMPARE(window.events.filter(QStringLiteral(":")),
             QStringList{QStringLiteral("E:Программатор USBasp не обнаружен.")});
    QVERIFY(window.transcripts.last().contains(QStringLiteral("USB device")));
}

QTEST_GUILESS_MAIN(TestProgrammingCycle)
#include "tst_programming_cycle.moc"
