#include "captured_run.h"
#include "test_support.h"

#include <QSignalSpy>

#include <csignal>

using namespace morvelt;

namespace {

// Runs a command line to its end and keeps what the run delivered.
struct Run
{
    QByteArray output;
    int pieces = 0;
    int deliveries = 0;
    RunEnd end;
};

Run runToEnd(const QByteArray &commandLine, const std::function<void(CapturedRun &)> &whileRunning = {})
{
    Run result;
    CapturedRun run;
    QObject::connect(&run, &CapturedRun::output, [&](const QByteArray &bytes, int pieces) {
        result.output += bytes;
        result.pieces += pieces;
        ++result.deliveries;
    });
    QSignalSpy ended(&run, &CapturedRun::ended);
    run.start(commandLine);
    if (whileRunning)
        whileRunning(run);
    if (ended.isEmpty())
        ended.wait(20000);
    if (ended.size() == 1)
        result.end = ended.first().first().value<RunEnd>();
    else
        result.end = {RunEnd::Status::FailedToStart, -1, QStringLiteral("no end seen")};
    return result;
}

bool processExists(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

} // namespace

class TestCapturedRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<RunEnd>(); }
    void countsPiecesOf255Bytes();
    void mergesStreamsInWriteOrder();
    void passesArgumentsWithoutShell();
    void keepsNulBytes();
    void reportsHowTheChildEnded_data();
    void reportsHowTheChildEnded();
    void endsWhenChildEndsDespiteGrandchild();
    void abortEndsChild_data();
    void abortEndsChild();
    void abortAfterTheEndDoesNothing();
    void destroyingEndsChild();
};

void TestCapturedRun::countsPiecesOf255Bytes()
{
    const Run run = runToEnd(child("write600.sh"));
    QCOMPARE(run.output, QByteArray(600, '0'));
    QVERIFY2(run.pieces >= 3, qPrintable(QString::number(run.pieces)));
    QVERIFY(run.pieces >= run.deliveries);

    const Run silent = runToEnd("true");
    QCOMPARE(silent.output, QByteArray());
    QCOMPARE(silent.pieces, 0);
    QVERIFY(!silent.end.failed());
}

void TestCapturedRun::mergesStreamsInWriteOrder()
{
    const Run run = runToEnd(child("interleave.sh"));
    QCOMPARE(run.output, QByteArray("out1\nerr1\nout2\nerr2\nout3\n"));
}

void TestCapturedRun::passesArgumentsWithoutShell()
{
    // Blanks separate, double quotes group; redirections, variables and
    // wildcards are plain words.
    const Run run = runToEnd(child("echo_args.sh") + " a \"b c\" >out.txt $HOME * 'x y'");
    QCOMPARE(run.output, QByteArray("[a]\n[b c]\n[>out.txt]\n[$HOME]\n[*]\n['x]\n[y']\n"));
    QVERIFY(!QFile::exists(QStringLiteral("out.txt")));
}

void TestCapturedRun::keepsNulBytes()
{
    const Run run = runToEnd(child("nul_output.sh"));
    QCOMPARE(run.output, QByteArray("a\0b\0checksum mismatch\n", 22));
}

void TestCapturedRun::reportsHowTheChildEnded_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    using S = RunEnd::Status;
    QTest::newRow("exit 0") << QByteArray("true") << int(S::Exited) << 0 << QByteArray();
    QTest::newRow("exit 3") << child("exit3.sh") << int(S::Exited) << 3 << QByteArray("partial output\n");
    QTest::newRow("crash") << child("crash.sh") << int(S::Crashed) << int(SIGSEGV)
                           << QByteArray("before the crash\n");
    QTest::newRow("missing program") << QByteArray("no-such-programmer -c usbasp") << int(S::FailedToStart) << 0
                                     << QByteArray();
    QTest::newRow("empty line") << QByteArray() << int(S::FailedToStart) << 0 << QByteArray();
    QTest::newRow("blank line") << QByteArray("   \t ") << int(S::FailedToStart) << 0 << QByteArray();
    QTest::newRow("NUL in line") << QByteArray("true\0 -rf", 9) << int(S::FailedToStart) << 0 << QByteArray();
    QTest::newRow("a folder as program") << QByteArray("/tmp") << int(S::FailedToStart) << 0 << QByteArray();
}

void TestCapturedRun::reportsHowTheChildEnded()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(int, status);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    const Run run = runToEnd(commandLine);
    QCOMPARE(int(run.end.status), status);
    QCOMPARE(run.end.exitCode, exitCode);
    QCOMPARE(run.output, output);
    if (run.end.status == RunEnd::Status::FailedToStart)
        QVERIFY(!run.end.reason.isEmpty());
}

void TestCapturedRun::endsWhenChildEndsDespiteGrandchild()
{
    QElapsedTimer clock;
    clock.start();
    const Run run = runToEnd(child("grandchild.sh"));
    QCOMPARE(run.output, QByteArray("started\ndone\n"));
    QCOMPARE(int(run.end.status), int(RunEnd::Status::Exited));
    // Far below the grandchild's 30 s; a bound for hanging, not a speed target.
    QVERIFY(clock.elapsed() < 20000);
}

void TestCapturedRun::abortEndsChild_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    QTest::newRow("ends on request") << child("forever.sh");
    QTest::newRow("ignores the request") << child("ignore_term.sh");
}

void TestCapturedRun::abortEndsChild()
{
    QFETCH(QByteArray, commandLine);
    qint64 pid = 0;
    const Run run = runToEnd(commandLine, [&](CapturedRun &running) {
        QSignalSpy output(&running, &CapturedRun::output);
        QVERIFY(output.wait(5000));
        pid = running.processId();
        running.abort();
    });
    QCOMPARE(int(run.end.status), int(RunEnd::Status::Aborted));
    QCOMPARE(run.output, QByteArray("running\n"));
    QVERIFY(!processExists(pid));
}

void TestCapturedRun::abortAfterTheEndDoesNothing()
{
    CapturedRun run;
    QSignalSpy ended(&run, &CapturedRun::ended);
    run.start("true");
    QVERIFY(ended.wait(5000));
    run.abort();
    QCOMPARE(ended.first().first().value<RunEnd>().status, RunEnd::Status::Exited);
    QVERIFY(!run.isActive());
}

void TestCapturedRun::destroyingEndsChild()
{
    qint64 pid = 0;
    {
        CapturedRun run;
        QSignalSpy output(&run, &CapturedRun::output);
        run.start(child("ignore_term.sh"));
        QVERIFY(output.wait(5000));
        pid = run.processId();
        QVERIFY(processExists(pid));
    }
    QVERIFY(!processExists(pid));
}

QTEST_GUILESS_MAIN(TestCapturedRun)
#include "tst_captured_run.moc"
