/*
 * Drives CapturedRun with real child processes and compares what its signals deliver with what the
 * children wrote and how they ended. Tests that need a complete run go through runToEnd(), which
 * gathers the output into a Run, waits for the single end and then keeps watching for anything
 * late. The tests of stopNow(), of destruction and of an abort after the end hold the object
 * themselves, because they look at it after it was stopped. Process ids are noted while the
 * children still live, so that their disappearance can be checked later. The last test calls
 * prepareChild() in a forked process, without a CapturedRun.
 */
#include "captured_run.h"
#include "process_group_unix.h"
#include "test_support.h"

#include <QSignalSpy>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>

using namespace morvelt;

namespace {

// What one run delivered.
struct Run
{
    QByteArray output;
    // Sum of the counts that came with the output signals; one delivery may stand for several
    // pieces.
    int pieces = 0;
    int deliveries = 0;
    RunEnd end;
};

// Runs a command line to its end; `whileRunning` acts on the run meanwhile.
// Exactly one end is delivered, and nothing after it.
void runToEnd(const QByteArray &commandLine, Run *result, const std::function<void(CapturedRun &)> &whileRunning = {})
{
    CapturedRun run;
    // Connected before start(), so that output sent as early as start() itself is counted. The
    // lambda writes through result, which has to outlive the run.
    QObject::connect(&run, &CapturedRun::output, [&](const QByteArray &bytes, int pieces) {
        result->output += bytes;
        result->pieces += pieces;
        ++result->deliveries;
    });
    QSignalSpy ended(&run, &CapturedRun::ended);
    run.start(commandLine);
    if (whileRunning)
        whileRunning(run);
    // A check that fails here returns from this helper alone and leaves result->end at its
    // default, so the caller has to look for the failure itself.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    // The count is taken once the end has arrived; the event loop then turns for 50 ms, and a late
    // delivery or a second end would show as a changed number.
    const int deliveries = result->deliveries;
    QTest::qWait(50);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(result->deliveries, deliveries);
    QCOMPARE(run.state(), CapturedRun::State::Idle);
    result->end = ended.first().first().value<RunEnd>();
}

} // namespace

class TestCapturedRun : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy keeps signal arguments as QVariant, from which value<RunEnd>() takes the end
    // back; the type has to be known to the meta-type system for that.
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
    void abortEndsTheWholeGroup_data();
    void abortEndsTheWholeGroup();
    void secondAbortDoesNotPostponeKill();
    void endsWhatTheRunLeftBehind();
    void abortAfterTheEndDoesNothing();
    void stopNowDeliversNothingMore_data();
    void stopNowDeliversNothingMore();
    void stopNowEndsTheWholeGroup();
    void destroyingEndsChild();
    void childSetUpEndsTheChildNotUs();
};

void TestCapturedRun::countsPiecesOf255Bytes()
{
    Run run;
    CHECKED(runToEnd(child("write600.sh"), &run));
    QCOMPARE(run.output, QByteArray(600, '0'));
    // 600 bytes fill at least three pieces: 255 + 255 + 90. Reads may split the output further,
    // hence a lower bound and no exact count.
    QVERIFY2(run.pieces >= 3, qPrintable(QString::number(run.pieces)));
    QVERIFY(run.pieces >= run.deliveries);

    Run silent;
    CHECKED(runToEnd("true", &silent));
    QCOMPARE(silent.output, QByteArray());
    QCOMPARE(silent.pieces, 0);
    QVERIFY(!silent.end.failed());
}

void TestCapturedRun::mergesStreamsInWriteOrder()
{
    Run run;
    CHECKED(runToEnd(child("interleave.sh"), &run));
    QCOMPARE(run.output, QByteArray("out1\nerr1\nout2\nerr2\nout3\n"));
}

void TestCapturedRun::passesArgumentsWithoutShell()
{
    // Blanks separate, double quotes group; redirections, variables and
    // wildcards are plain words.
    Run run;
    // Single quotes do not group, so 'x y' arrives as the two words 'x and y', while "b c" stays
    // one word and loses its quotes.
    CHECKED(runToEnd(child("echo_args.sh") + " a \"b c\" >out.txt $HOME * 'x y'", &run));
    QCOMPARE(run.output, QByteArray("[a]\n[b c]\n[>out.txt]\n[$HOME]\n[*]\n['x]\n[y']\n"));
    QVERIFY(!QFile::exists(QStringLiteral("out.txt")));
}

void TestCapturedRun::keepsNulBytes()
{
    Run run;
    CHECKED(runToEnd(child("nul_output.sh"), &run));
    // The length is given because a constructor that measures the literal would stop at the first
    // NUL: 4 bytes up to the second NUL, 17 of text and the newline make 22.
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
    // For a crashed child exitCode carries the number of the signal that ended it.
    QTest::newRow("crash") << child("crash.sh") << int(S::Crashed) << int(SIGSEGV)
                           << QByteArray("before the crash\n");
    QTest::newRow("missing program") << QByteArray("no-such-programmer -c usbasp") << int(S::FailedToStart) << 0
                                     << QByteArray();
    QTest::newRow("empty line") << QByteArray() << int(S::FailedToStart) << 0 << QByteArray();
    QTest::newRow("blank line") << QByteArray("   \t ") << int(S::FailedToStart) << 0 << QByteArray();
    // The explicit 9 keeps the NUL and the four bytes behind it. The line has to be refused as a
    // whole, not cut at the NUL and run as plain "true".
    QTest::newRow("NUL in line") << QByteArray("true\0 -rf", 9) << int(S::FailedToStart) << 0 << QByteArray();
    QTest::newRow("a folder as program") << QByteArray("/tmp") << int(S::FailedToStart) << 0 << QByteArray();
}

void TestCapturedRun::reportsHowTheChildEnded()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(int, status);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    Run run;
    CHECKED(runToEnd(commandLine, &run));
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
    Run run;
    CHECKED(runToEnd(child("grandchild.sh"), &run));
    QCOMPARE(run.output, QByteArray("started\ndone\n"));
    QCOMPARE(int(run.end.status), int(RunEnd::Status::Exited));
    // The end waits neither for the grandchild's 30 s nor for the grace
    // that whatever is left of the group gets.
    QVERIFY2(clock.elapsed() < CapturedRun::AbortGraceMs, qPrintable(QString::number(clock.elapsed())));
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
    Run run;
    CHECKED(runToEnd(commandLine, &run, [&](CapturedRun &running) {
        // The first output shows that the child's own code is running, so the abort meets a
        // started program and not one still being set up.
        QSignalSpy output(&running, &CapturedRun::output);
        QVERIFY(output.wait(5000));
        pid = running.processId();
        running.abort();
        // abort() returns before the child has ended; the state stays Aborting until the event
        // loop delivers the end that runToEnd() waits for.
        QCOMPARE(running.state(), CapturedRun::State::Aborting);
    }));
    QCOMPARE(int(run.end.status), int(RunEnd::Status::Aborted));
    QCOMPARE(run.output, QByteArray("running\n"));
    QVERIFY(processGone(pid));
}

void TestCapturedRun::abortEndsTheWholeGroup_data()
{
    QTest::addColumn<QByteArray>("programmer");
    QTest::newRow("programmer ends on request") << QByteArray("obliging");
    QTest::newRow("programmer ignores the request") << QByteArray("stubborn");
}

void TestCapturedRun::abortEndsTheWholeGroup()
{
    // A wrapper that traps TERM and waits for its programmer: the wrapper,
    // the programmer, everything is gone by the grace's end.
    QFETCH(QByteArray, programmer);
    ScratchFolder folder;
    QList<qint64> pids;
    QElapsedTimer sinceAbort;
    Run run;
    CHECKED(runToEnd(child("wrapper.sh") + " pids " + programmer, &run, [&](CapturedRun &running) {
        CHECKED(waitForPids(QStringLiteral("pids"), 2, &pids));
        // Without this check a programmer that had died early would make the later allGone() pass
        // for the wrong reason.
        QVERIFY(!processGone(pids.last()));
        sinceAbort.start();
        running.abort();
    }));
    QCOMPARE(int(run.end.status), int(RunEnd::Status::Aborted));
    // The end belongs to the direct child, and others of the group may outlast it, so the ids are
    // polled. The limit that counts is the grace plus 500 ms below; the 5 s merely stop the
    // polling.
    QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), 5000);
    const qint64 gone = sinceAbort.elapsed();
    qInfo("%s: all gone %lld ms after the abort", programmer.constData(), gone);
    QVERIFY2(gone <= CapturedRun::AbortGraceMs + 500, qPrintable(QString::number(gone)));
}

void TestCapturedRun::secondAbortDoesNotPostponeKill()
{
    // The child ignores SIGTERM, so the abort lasts its whole grace.
    qint64 pid = 0;
    QElapsedTimer sinceAbort;
    Run run;
    CHECKED(runToEnd(child("ignore_term.sh"), &run, [&](CapturedRun &running) {
        QSignalSpy output(&running, &CapturedRun::output);
        QVERIFY(output.wait(5000));
        pid = running.processId();
        sinceAbort.start();
        running.abort();
        // The second abort falls at three quarters of the grace. Were the grace to start anew, the
        // kill would come at 1.75 times its length: with a grace of 2000 ms, at 3500 ms instead of
        // 2000 ms, past the 2500 ms allowed.
        QTest::qWait(CapturedRun::AbortGraceMs * 3 / 4);
        running.abort();
    }));
    // Read after runToEnd() has returned, so its 50 ms of watching are included and come out of
    // the 500 ms margin.
    const qint64 gone = sinceAbort.elapsed();
    QVERIFY(processGone(pid));
    QVERIFY2(gone <= CapturedRun::AbortGraceMs + 500, qPrintable(QString::number(gone)));
}

void TestCapturedRun::endsWhatTheRunLeftBehind()
{
    // The run ends with its direct child; the 30 s sleep it left in its
    // group is sent on its way too.
    ScratchFolder folder;
    Run run;
    CHECKED(runToEnd(child("grandchild.sh") + " pids", &run));
    QList<qint64> pids;
    // The CapturedRun was local to runToEnd() and is destroyed by now; what is left of the group
    // has to disappear without it.
    CHECKED(waitForPids(QStringLiteral("pids"), 1, &pids));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QTRY_VERIFY_WITH_TIMEOUT(allGone(pids), 5000);
    qInfo("left behind: gone %lld ms after the run's end", sinceEnd.elapsed());
    QVERIFY(sinceEnd.elapsed() <= CapturedRun::AbortGraceMs + 500);
}

void TestCapturedRun::abortAfterTheEndDoesNothing()
{
    CapturedRun run;
    QSignalSpy ended(&run, &CapturedRun::ended);
    run.start("true");
    QVERIFY(ended.wait(5000));
    run.abort();
    QCOMPARE(run.state(), CapturedRun::State::Idle);
    QTest::qWait(50);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<RunEnd>().status, RunEnd::Status::Exited);
}

void TestCapturedRun::stopNowDeliversNothingMore_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<bool>("waitForOutput");
    QTest::newRow("child that writes on its way out") << child("term_talks.sh") << true;
    // 0.2 s is shorter than the 300 ms that the test watches after stopNow(), so the moment at
    // which this child would have ended by itself falls inside the watch.
    QTest::newRow("child that ends by itself") << QByteArray("sleep 0.2") << false;
    QTest::newRow("program that cannot start") << QByteArray("no-such-programmer") << false;
    QTest::newRow("empty command line") << QByteArray() << false;
}

void TestCapturedRun::stopNowDeliversNothingMore()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(bool, waitForOutput);
    CapturedRun run;
    QSignalSpy output(&run, &CapturedRun::output);
    QSignalSpy ended(&run, &CapturedRun::ended);
    // The spies are in place already and must count no end, even for a command that cannot start.
    // Such a failure therefore has to be reported after start() returns, and stopNow() has to
    // withdraw the report.
    run.start(commandLine);
    if (waitForOutput)
        QVERIFY(output.wait(5000));
    const qsizetype outputs = output.size();
    run.stopNow();
    QCOMPARE(run.state(), CapturedRun::State::Idle);
    QTest::qWait(300);
    QCOMPARE(output.size(), outputs);
    QCOMPARE(ended.size(), 0);

    // The next run is delivered, and only its own end.
    run.start("echo second");
    QTRY_COMPARE(ended.size(), 1);
    QTest::qWait(50);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<RunEnd>().status, RunEnd::Status::Exited);
    QCOMPARE(output.last().first().toByteArray(), QByteArray("second\n"));
}

void TestCapturedRun::stopNowEndsTheWholeGroup()
{
    ScratchFolder folder;
    CapturedRun run;
    run.start(child("wrapper.sh") + " pids stubborn");
    QList<qint64> pids;
    CHECKED(waitForPids(QStringLiteral("pids"), 2, &pids));
    QElapsedTimer clock;
    clock.start();
    run.stopNow();
    qInfo("stopNow: returned after %lld ms", clock.elapsed());
    // Checked once, without polling: wrapper and programmer must be gone when stopNow() returns,
    // although the programmer was started as "stubborn".
    QVERIFY(allGone(pids));
}

void TestCapturedRun::destroyingEndsChild()
{
    qint64 pid = 0;
    {
        // The inner block sets the moment of destruction. The child ignores SIGTERM, and the check
        // behind the block does not poll, so the destructor has to see the child gone before it
        // returns.
        CapturedRun run;
        QSignalSpy output(&run, &CapturedRun::output);
        run.start(child("ignore_term.sh"));
        QVERIFY(output.wait(5000));
        pid = run.processId();
        QVERIFY(!processGone(pid));
    }
    QVERIFY(processGone(pid));
}

namespace {
// At namespace scope because a signal handler gets no argument but the signal number; [0] is the
// read end, [1] the write end.
int g_handlerPipe[2] = {-1, -1};
void writeToPipe(int)
{
    // write() is among the calls that POSIX lets a signal handler make.
    const char byte = 'x';
    [[maybe_unused]] const ssize_t written = ::write(g_handlerPipe[1], &byte, 1);
}
} // namespace

void TestCapturedRun::childSetUpEndsTheChildNotUs()
{
    // A handler of ours that writes to a pipe, as the window's quit handler
    // does; a child whose parent is gone by the time it is set up.
    QCOMPARE(::pipe2(g_handlerPipe, O_CLOEXEC | O_NONBLOCK), 0);
    // The previous action is kept in before and put back ahead of the checks, since a failing
    // check leaves the function at once.
    struct sigaction action {}, before {};
    action.sa_handler = writeToPipe;
    sigemptyset(&action.sa_mask);
    QCOMPARE(::sigaction(SIGTERM, &action, &before), 0);
    const pid_t child = ::fork();
    // No process has the id -1, so the child finds its parent gone. If prepareChild() returned,
    // _exit(0) would end the child normally, which the WIFSIGNALED check reports; _exit() also
    // skips the exit handlers inherited from the test.
    if (child == 0) {
        prepareChild(pid_t(-1));
        ::_exit(0);
    }
    int status = 0;
    const pid_t waited = ::waitpid(child, &status, 0);
    ::sigaction(SIGTERM, &before, nullptr);
    char byte = 0;
    // The fork shares the pipe, so a byte written by the inherited handler in the child would
    // arrive here. The pipe is non-blocking and its write end still open: when empty, read() gives
    // -1 at once, neither waiting nor returning 0.
    const ssize_t got = ::read(g_handlerPipe[0], &byte, 1);
    ::close(g_handlerPipe[0]);
    ::close(g_handlerPipe[1]);
    QCOMPARE(waited, child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, "the child was not ended by its SIGTERM");
    QCOMPARE(got, ssize_t(-1));
}

QTEST_GUILESS_MAIN(TestCapturedRun)
#include "tst_captured_run.moc"
