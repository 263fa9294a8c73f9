// The Windows pieces, on Windows (under wine here): the command line handed
// to the process start exactly as written and found by Windows' own rules,
// the run's Job Object ending a grandchild on an abort, on closing and when
// the program holding it is killed, the locks, and the launch file's bytes.
#include "bench_slot.h"
#include "captured_run.h"
#include "launch_file.h"
#include "file_lock.h"
#include "journal_target.h"
#include "text_decoding.h"
#include "../test_support.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <windows.h>

using namespace morvelt;

namespace {

// Backslashes, because this path goes into command lines that reach the process start as written;
// the macro itself, as it stands, serves where Qt opens the file.
const QByteArray Child = QByteArray(MORVELT_WINDOWS_TEST_CHILD).replace('/', '\\');

// Adds the quotes and nothing else: a quote inside is not escaped, and a path ending in a
// backslash would turn the closing quote into a literal one under the usual argument rules. So it
// is given the paths of files, not of folders.
QByteArray quoted(const QByteArray &path)
{
    return '"' + path + '"';
}

// Runs `commandLine` to its end; its output and how it ended.
struct Finished
{
    QByteArray output;
    // Stays as constructed when no end was reported in time.
    RunEnd end;
};

// Works through the event loop: the run's signals are gathered while the spy waits, for at most 20
// seconds. The connections are made before the start, so nothing reported early is lost.
Finished runToEnd(const QByteArray &commandLine)
{
    CapturedRun run;
    Finished finished;
    QObject::connect(&run, &CapturedRun::output, [&](const QByteArray &bytes) { finished.output += bytes; });
    QSignalSpy ended(&run, &CapturedRun::ended);
    run.start(commandLine);
    // wait() sees only a signal that comes while it waits; one sent during start() is found by
    // looking at the spy itself.
    if (ended.wait(20000) || !ended.isEmpty())
        finished.end = ended.first().first().value<RunEnd>();
    return finished;
}

// Whether the process `pid` ends within `ms`.
bool endsWithin(qint64 pid, int ms)
{
    // SYNCHRONIZE is the one right that waiting needs. A process id that no longer opens is taken
    // for an ended process.
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true;
    const bool ended = ::WaitForSingleObject(process, DWORD(ms)) == WAIT_OBJECT_0;
    ::CloseHandle(process);
    return ended;
}

// Waits up to 200 × 50 ms, ten seconds, for the file to appear with something in it. qWait keeps
// the event loop turning, so a run held by this process goes on meanwhile. The result is 0 when
// the file does not open or holds no number, hence the callers' check for more than 0.
qint64 readPid(const QString &file)
{
    QFile pid(file);
    for (int i = 0; i < 200 && (!pid.exists() || pid.size() == 0); ++i)
        QTest::qWait(50);
    if (!pid.open(QIODevice::ReadOnly))
        return 0;
    return pid.readAll().toLongLong();
}

} // namespace

// A slot with a `_data` companion runs once per row of it. The rows of one test share this
// process, so a change to its environment has to be undone before the next.
class WindowsRunTest : public QObject
{
    Q_OBJECT

private slots:
    void commandLineAsWritten_data();
    void commandLineAsWritten();
    void programFound_data();
    void programFound();
    void replayedOutput();
    void grandchildEnds_data();
    void grandchildEnds();
    void grandchildEndsWhenHolderKilled();
    void spoolLock();
    void benchSlots();
    void launchFileBytes_data();
    void launchFileBytes();
    void postgresWithoutTls_data();
    void postgresWithoutTls();
};

// Each row starts with a blank because it is joined straight to the quoted program.
void WindowsRunTest::commandLineAsWritten_data()
{
    QTest::addColumn<QByteArray>("arguments");
    QTest::newRow("plain") << QByteArray(" command-line -c usbasp -p m8");
    QTest::newRow("blanks kept") << QByteArray(" command-line   -c  usbasp\t-p m8  ");
    // By the usual rules c\"d is the word c"d, and "e\\" is e with one backslash. The test
    // compares the line and not its words, so quoting it anew fails even where the words come out
    // equal.
    QTest::newRow("quotes and backslashes") << QByteArray(R"( command-line "a b" c\"d "e\\" f\\\\ \ )");
    // Were the line or its last word put in quotes on the way, this backslash would escape the
    // closing one.
    QTest::newRow("a trailing backslash") << QByteArray(R"( command-line -U flash:w:C:\fw\)");
    // Splitting at blanks and joining again would lose this word.
    QTest::newRow("an empty word") << QByteArray(R"( command-line "" x)");
    // A shell would act on each of these signs; here they have to arrive as plain text.
    QTest::newRow("no shell") << QByteArray(" command-line > out.txt | more %PATH% *.hex & ver");
    QTest::newRow("Cyrillic, UTF-8") << QByteArray(" command-line Прошивка.hex");
    // Not valid UTF-8: 0xCF opens a two-byte sequence that 0xF0 cannot continue. The decoding has
    // to fall back on something else.
    QTest::newRow("Cyrillic, Windows-1251") << QByteArray(" command-line \xcf\xf0\xee\xf8\xe8\xe2\xea\xe0.hex");
}

void WindowsRunTest::commandLineAsWritten()
{
    QFETCH(QByteArray, arguments);
    const QByteArray line = quoted(Child) + arguments;
    const Finished finished = runToEnd(line);
    // Checked before the output, so a start that failed is reported as that and not as a
    // difference in text.
    QCOMPARE(finished.end.status, RunEnd::Status::Exited);
    QCOMPARE(QString::fromUtf8(finished.output), decodeLaunchText(line));
}

// The quoted row leaves the program empty: its full path is known only once the test has made the
// scratch folder.
void WindowsRunTest::programFound_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QByteArray>("program");
    QTest::newRow("the current folder") << "current" << QByteArray("test_child.exe");
    // Windows' search adds .exe to a name that has no extension.
    QTest::newRow("PATH, without .exe") << "path" << QByteArray("test_child");
    QTest::newRow("a folder with a blank, quoted") << "quoted" << QByteArray();
}

void WindowsRunTest::programFound()
{
    QFETCH(QString, where);
    QFETCH(QByteArray, program);
    ScratchFolder folder;
    const QString bin = folder.file(where == u"quoted" ? QStringLiteral("my tools") : QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QString::fromLocal8Bit(MORVELT_WINDOWS_TEST_CHILD), bin + QStringLiteral("/test_child.exe")));
    const QByteArray before = qgetenv("PATH");
    if (where == u"current")
        QDir::setCurrent(bin);
    // In front of the old PATH, so the scratch copy is found before anything of the same name
    // further on.
    if (where == u"path")
        qputenv("PATH", QDir::toNativeSeparators(bin).toLocal8Bit() + ';' + before);
    if (where == u"quoted")
        program = quoted(QDir::toNativeSeparators(bin + QStringLiteral("/test_child.exe")).toLocal8Bit());
    const Finished finished = runToEnd(program + " exit 7");
    // Put back before the checks, since a failing QCOMPARE leaves the function at once.
    qputenv("PATH", before);
    QCOMPARE(finished.end.status, RunEnd::Status::Exited);
    // A status other than 0 shows that the child itself ran and read its arguments.
    QCOMPARE(finished.end.exitCode, 7);
}

void WindowsRunTest::replayedOutput()
{
    // What avrdude 7.1 printed for a target that does not answer, and its
    // status, byte for byte.
    const QByteArray fixture = MORVELT_TEST_FIXTURES "/avrdude-7.1/05-target-not-answering";
    QFile expected(QString::fromLocal8Bit(fixture + ".txt"));
    QFile status(QString::fromLocal8Bit(fixture + ".rc"));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QVERIFY(status.open(QIODevice::ReadOnly));
    // Trimmed because the text becomes the last word of the command line as well as the number
    // expected back.
    const QByteArray exitCode = status.readAll().trimmed();
    const Finished finished = runToEnd(quoted(Child) + " replay " + quoted(fixture + ".txt") + ' ' + exitCode);
    QCOMPARE(finished.end.status, RunEnd::Status::Exited);
    QCOMPARE(finished.end.exitCode, exitCode.toInt());
    // Both files are opened without text mode and compared as bytes, so a changed line ending
    // would show.
    QCOMPARE(finished.output, expected.readAll());
}

void WindowsRunTest::grandchildEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("abort") << "abort";
    QTest::newRow("closing") << "close";
    QTest::newRow("the child ends first") << "child ends";
}

// The child starts a grandchild that writes its process id to a file; the run is then ended in the
// row's way, and the grandchild must go too.
void WindowsRunTest::grandchildEnds()
{
    QFETCH(QString, how);
    ScratchFolder folder;
    const QString pidFile = folder.file(QStringLiteral("grandchild.pid"));
    // On the heap, so that the closing row can destroy the run in the middle of the test.
    auto run = std::make_unique<CapturedRun>();
    QSignalSpy ended(run.get(), &CapturedRun::ended);
    run->start(quoted(Child) + " grandchild " + quoted(QDir::toNativeSeparators(pidFile).toLocal8Bit()));
    const qint64 grandchild = readPid(pidFile);
    QVERIFY(grandchild > 0);
    // It must be alive first, or its being gone at the end would prove nothing.
    QVERIFY(!endsWithin(grandchild, 100));
    if (how == u"abort") {
        run->abort();
        QVERIFY(ended.wait(5000));
        QCOMPARE(ended.first().first().value<RunEnd>().status, RunEnd::Status::Aborted);
    } else if (how == u"close") {
        // Destroying the run is all that happens here; no `ended` is waited for.
        run.reset();
    } else {
        // Kills the child alone, from outside the run. The grandchild is not touched, so its end
        // has to come from the run noticing that the child is gone.
        const HANDLE child = ::OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(run->processId()));
        QVERIFY(child);
        ::TerminateProcess(child, 5);
        ::CloseHandle(child);
        QVERIFY(ended.wait(5000));
        // The 5 given to TerminateProcess comes back as the child's exit code.
        QCOMPARE(ended.first().first().value<RunEnd>().exitCode, 5);
    }
    QVERIFY2(endsWithin(grandchild, 3000), "the grandchild outlived the run");
}

// The run lives in another program here, which is killed outright. No destructor of it runs, so
// what remains to end the grandchild is the system closing the dead program's handles, the job's
// among them.
void WindowsRunTest::grandchildEndsWhenHolderKilled()
{
    ScratchFolder folder;
    const QString pidFile = folder.file(QStringLiteral("grandchild.pid"));
    QProcess holder;
    // The whole command line is one argument; QProcess escapes the quotes inside it for the
    // holder.
    holder.start(QString::fromLocal8Bit(MORVELT_WINDOWS_RUN_HOLDER),
                 {QString::fromLocal8Bit(quoted(Child) + " grandchild "
                                         + quoted(QDir::toNativeSeparators(pidFile).toLocal8Bit()))});
    QVERIFY(holder.waitForStarted());
    const qint64 grandchild = readPid(pidFile);
    QVERIFY(grandchild > 0);
    QVERIFY(!endsWithin(grandchild, 100));
    holder.kill(); // TerminateProcess: nothing of the holder runs after it
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY2(endsWithin(grandchild, 3000), "the grandchild outlived the program that held its run");
}

// Two FileLock objects on one path stand for two programs: their locks conflict although one
// process holds both.
void WindowsRunTest::spoolLock()
{
    ScratchFolder folder;
    const QString path = folder.file(QStringLiteral("spool.sqlite.lock"));
    FileLock first, second;
    QVERIFY(first.open(path));
    QVERIFY(second.open(path));
    QVERIFY(first.tryLock(FileLock::Mode::Shared));
    QVERIFY(second.tryLock(FileLock::Mode::Shared));
    // A repair needs it alone: not while another uses it.
    QVERIFY(!second.tryLock(FileLock::Mode::Alone));
    first.close();
    QVERIFY(second.tryLock(FileLock::Mode::Alone));
    QVERIFY(first.open(path));
    // `second` has it alone now, which keeps out even a shared lock.
    QVERIFY(!first.tryLock(FileLock::Mode::Shared));
    // Going from alone to shared lets `first` in without `second` closing its file.
    second.lock(FileLock::Mode::Shared);
    QVERIFY(first.tryLock(FileLock::Mode::Shared));
}

void WindowsRunTest::benchSlots()
{
    ScratchFolder folder;
    const QString benches = folder.file(QStringLiteral("benches"));
    // On the heap, so that its number can be given up halfway through.
    auto first = std::make_unique<BenchSlot>(benches);
    QCOMPARE(first->number(), 0);
    // A bench's own number does not count as another's.
    QVERIFY(!first->othersOpen());
    BenchSlot second(benches);
    QCOMPARE(second.number(), 1);
    QVERIFY(second.othersOpen());
    QVERIFY(first->othersOpen());
    first.reset();
    QVERIFY(!second.othersOpen());
    BenchSlot third(benches);
    // Number 0 is free again while 1 is still held: the lowest free number is given, not the one
    // after the highest.
    QCOMPARE(third.number(), 0);
}

void WindowsRunTest::launchFileBytes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("commandLine");
    // Text mode would drop the CRs' bytes and stop at the byte 26.
    QTest::newRow("CR LF") << QByteArray("# Title\r\n# avrdude -c usbasp\r\n") << QByteArray("Title")
                           << QByteArray("avrdude -c usbasp");
    // The title ends at the byte 26, yet the reading goes on: the command line after it is still
    // found.
    QTest::newRow("a byte 26 in the title")
        << QByteArray("# Ti\x1atle\r\n# avrdude -p m8\r\n") << QByteArray("Ti") << QByteArray("avrdude -p m8");
    // A CR without LF ends no line; it is left out and the text on both sides joins up, "a\rb"
    // giving "ab".
    QTest::newRow("a lone CR") << QByteArray("# a\rb\n# x\ry\n") << QByteArray("ab") << QByteArray("xy");
    QTest::newRow("Windows-1251 bytes kept")
        << QByteArray("# \xcf\xf0\xee\xf8\xe8\xe2\xea\xe0\r\n# avrdude\r\n") << QByteArray("\xcf\xf0\xee\xf8\xe8\xe2\xea\xe0")
        << QByteArray("avrdude");
    // Lengths are given because a byte array made from a bare literal would end at the first NUL.
    QTest::newRow("a NUL kept") << QByteArray("# a\0b\r\n# c\r\n", 13) << QByteArray("a\0b", 3) << QByteArray("c");
}

void WindowsRunTest::launchFileBytes()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, commandLine);
    ScratchFolder folder;
    folder.write(QStringLiteral("avrdude.conf"), file);
    // Title and command line come from two separate calls on the same file: its first # line and
    // its second.
    const LaunchFileValue readTitleValue = readTitle();
    QVERIFY2(readTitleValue.ok(), qPrintable(readTitleValue.error));
    QCOMPARE(readTitleValue.value, title);
    const LaunchFileValue readLine = readCommandLine();
    QCOMPARE(readLine.value, commandLine);
}

void WindowsRunTest::postgresWithoutTls_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("refused");
    QTest::newRow("no TLS asked for") << "postgresql://bench@db.local/line" << false;
    QTest::newRow("sslmode=disable") << "postgresql://bench@db.local/line?sslmode=disable" << false;
    // libpq's default, prefer, falls back to a plain connection.
    QTest::newRow("sslmode=prefer") << "postgresql://bench@db.local/line?sslmode=prefer" << false;
    // From here on the modes allow no plain connection, so without TLS they cannot be met.
    QTest::newRow("sslmode=require") << "postgresql://bench@db.local/line?sslmode=require" << true;
    QTest::newRow("sslmode=verify-ca") << "postgresql://bench@db.local/line?sslmode=verify-ca" << true;
    QTest::newRow("sslmode=verify-full") << "postgresql://bench@db.local/line?sslmode=verify-full" << true;
    // libpq's older way of asking for sslmode=require.
    QTest::newRow("requiressl=1") << "postgresql://bench@db.local/line?requiressl=1" << true;
}

void WindowsRunTest::postgresWithoutTls()
{
    QFETCH(QString, uri);
    QFETCH(bool, refused);
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(uri, &error);
    QCOMPARE(!target, refused);
    // The reason is checked too, so a URI turned down for some other fault does not pass.
    if (refused)
        QVERIFY2(error.contains(QStringLiteral("without TLS")), qPrintable(error));
}

// No GUI is needed, but the application object is: the waits and the runs' signals depend on its
// event loop.
QTEST_GUILESS_MAIN(WindowsRunTest)
#include "tst_windows_run.moc"
