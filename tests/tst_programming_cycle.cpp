#include "programming_cycle.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <functional>

using namespace morvelt;

namespace {

// Plays the window's part and records what the cycle asked of it, in order.
class Recorder : public CycleWindow
{
public:
    QStringList events;
    int steps = 0;
    QList<Transcript> transcripts;
    std::function<void()> onMessage;

    void stepProgress(int n) override
    {
        if (steps == 0)
            events << QStringLiteral("progress");
        steps += n;
    }
    void resetProgress() override { events << QStringLiteral("reset"); }
    void replaceTranscript(const Transcript &t) override
    {
        transcripts << t;
        events << QStringLiteral("transcript");
    }
    void showMessage(const OutcomeMessage &m) override
    {
        events << (m.kind == MessageKind::Error ? QStringLiteral("E:") : QStringLiteral("I:")) + m.text;
        if (onMessage)
            onMessage();
    }
    void showErrorReport(const QString &error) override { events << QStringLiteral("report:") + error; }
};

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

} // namespace

class TestProgrammingCycle : public QObject
{
    Q_OBJECT

private slots:
    void runsWholeCycleInOrder();
    void startsEachPressAfresh();
    void reportsUnreadableLaunchFile();
    void reportsCommandThatCannotStart();
    void ignoresPressDuringCycle();
    void holdsEndWhileWindowAsks();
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

    QCOMPARE(window.events, (QStringList{QStringLiteral("progress"), QStringLiteral("transcript"),
                                         QStringLiteral("reset"), Done}));
    QVERIFY(window.steps >= 1);
    QCOMPARE(window.transcripts.size(), 1);
    QCOMPARE(window.transcripts.first().bytes(),
             "Командная строка:\r" + command + "\r\rout1\nerr1\nout2\nerr2\nout3\n");
    QVERIFY(cycle.commandLine().isEmpty());
    QVERIFY(cycle.capturedOutput().isEmpty());
    QVERIFY(!cycle.isRunning());
}

void TestProgrammingCycle::startsEachPressAfresh()
{
    ScratchFolder folder;
    Recorder window;
    ProgrammingCycle cycle(window);
    folder.writeLaunchFile("T", child("exit3.sh"));
    QVERIFY(press(cycle));
    // The second line is read again at the next press.
    folder.writeLaunchFile("T", child("write600.sh"));
    QVERIFY(press(cycle));

    QCOMPARE(window.events.filter(QStringLiteral(":")),
             (QStringList{Generic, Done}));
    QCOMPARE(window.transcripts.last().bytes(), "Командная строка:\r" + child("write600.sh") + "\r\r" + QByteArray(600, '0'));
}

void TestProgrammingCycle::reportsUnreadableLaunchFile()
{
    ScratchFolder folder;
    Recorder window;
    ProgrammingCycle cycle(window);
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
    ScratchFolder folder;
    Recorder window;
    ProgrammingCycle cycle(window);

    folder.writeLaunchFile("T", "no-such-programmer -p m8");
    QVERIFY(press(cycle));
    QCOMPARE(window.events, (QStringList{QStringLiteral("transcript"), QStringLiteral("reset"), Generic}));
    const QByteArray text = window.transcripts.last().bytes();
    QVERIFY2(text.startsWith("Командная строка:\rno-such-programmer -p m8\r\rНе удалось запустить команду: "
                             "no-such-programmer"),
             text.constData());
    QVERIFY(!text.contains('\n'));

    // A launch file with one line has an empty command line.
    folder.write(QStringLiteral("avrdude.conf"), "# Title only\n");
    QVERIFY(press(cycle));
    QCOMPARE(window.events.last(), Generic);
    QCOMPARE(window.transcripts.last().bytes(),
             QByteArray("Командная строка:\r\r\rНе удалось запустить команду: командная строка пуста"));
}

void TestProgrammingCycle::ignoresPressDuringCycle()
{
    ScratchFolder folder;
    folder.writeLaunchFile("T", child("forever.sh"));
    Recorder window;
    ProgrammingCycle cycle(window);
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    QVERIFY(cycle.start());
    folder.writeLaunchFile("T", "true");
    QVERIFY(!cycle.start());
    QVERIFY(cycle.isChildRunning());
    cycle.abort();
    QVERIFY(finished.wait(10000));
    QCOMPARE(window.transcripts.size(), 1);
}

void TestProgrammingCycle::holdsEndWhileWindowAsks()
{
    ScratchFolder folder;
    folder.writeLaunchFile("T", "true");
    Recorder window;
    ProgrammingCycle cycle(window);
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    QVERIFY(cycle.start());
    cycle.holdCompletion();
    QTRY_VERIFY(!cycle.isChildRunning());
    QTest::qWait(50);
    QVERIFY(window.transcripts.isEmpty());
    // The child ended by itself while held: abort no longer changes anything.
    cycle.abort();
    cycle.releaseCompletion();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(window.events, (QStringList{QStringLiteral("transcript"), QStringLiteral("reset"), Done}));
}

void TestProgrammingCycle::abortsOnRequest()
{
    ScratchFolder folder;
    folder.writeLaunchFile("T", child("forever.sh"));
    Recorder window;
    ProgrammingCycle cycle(window);
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    QVERIFY(cycle.start());
    QTRY_VERIFY(window.steps > 0);
    cycle.abort();
    QVERIFY(finished.wait(10000));
    QCOMPARE(window.events.last(), Generic);
    QCOMPARE(window.transcripts.last().bytes(),
             "Командная строка:\r" + child("forever.sh") + "\r\rrunning\nПрограммирование прервано.");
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
    const CapturedText &kept = window.transcripts.last().output;
    QCOMPARE(kept.head.size() + kept.omitted + kept.tail.size(), size + 20);
    QVERIFY(kept.head.size() <= OutputCapture::DefaultHeadBytes);
    QVERIFY(kept.tail.size() <= OutputCapture::DefaultTailBytes);
    QVERIFY(kept.tail.endsWith(" verification error\n"));
    // Head, tail and at most one piece of QProcess's buffer beyond it.
    QVERIFY(largestKept <= OutputCapture::DefaultHeadBytes + OutputCapture::DefaultTailBytes + 1024 * 1024);
    QVERIFY(window.transcripts.last().bytes().contains("[… пропущено "));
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
    QVERIFY(window.transcripts.last().bytes().contains("USB device"));
}

QTEST_GUILESS_MAIN(TestProgrammingCycle)
#include "tst_programming_cycle.moc"
