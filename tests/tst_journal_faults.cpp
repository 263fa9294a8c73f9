// The journal through the faults of a line: a spool that another process
// holds, a full disk, a damaged spool, records the journal refuses, servers
// that refuse for good or hang, firmware that is no file, runs ended by
// closing or by SIGKILL.
#include "journal_bench.h"
#include "journal_database.h"
#include "journal_records.h"
#include "report/journal_report.h"
#include "spool.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace morvelt;
using namespace journal_bench;

namespace {

// A PostgreSQL journal that is never there: its records stay in the spool.
QString nowhere(const ScratchFolder &folder)
{
    return QStringLiteral("postgresql://bench@/line?host=") + folder.file(QStringLiteral("nowhere"));
}

// Holds the spool's write lock from another process until it ends.
void holdSpool(QProcess &holder, const QString &spool, double seconds)
{
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sqlite3, sys, time\n"
                                 "c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)\n"
                                 "c.execute('BEGIN EXCLUSIVE')\n"
                                 "print('held', flush=True)\n"
                                 "time.sleep(%1)\n")
                      .arg(seconds),
                  spool});
    QVERIFY2(holder.waitForReadyRead(10000), holder.readAllStandardError().constData());
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
}

} // namespace

class TestJournalFaults : public QObject
{
    Q_OBJECT

private slots:
    void verdictIsNotHeldByALockedSpool();
    void pressNotOnRecordDoesNotRun();
    void pressWaitsForItsMark_data();
    void pressWaitsForItsMark();
    void killedWhileTheSpoolIsHeldLosesNoNumber_data();
    void killedWhileTheSpoolIsHeldLosesNoNumber();
    void tellsWhatNoFileCouldTake();
    void savesWhatADamagedSpoolHolds();
    void firmwareThatIsNoFileIsNotWaitedFor();
    void runEndedByClosingIsOnRecord();
    void runCutShortByKillIsOnRecordAtTheNextStart();
    void setsAsideWhatTheJournalRefusesAlone();
    void keepsEveryByteOfTheLaunchFile();
    void tellsLastingFaults_data();
    void tellsLastingFaults();
    void endsInTimeWhileTheServerHangs();
    void repairsNoSpoolBeneathItsUsers();
    void recordKeptAfterItsHandOffReachesTheJournal();
    void takesNoPressOnceClosed();
    void namesALockedTableAsLocked();
};

void TestJournalFaults::verdictIsNotHeldByALockedSpool()
{
    // Another Morvelt of the same user takes the spool while a run goes on:
    // the message shows after the hand-off's bound, not after the spool's
    // wait; the press is said to be not yet safe until the spool takes it,
    // and then written.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "sleep 1");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    QTRY_VERIFY(QFileInfo::exists(Spool::pathFor(*bench.target)));
    CHECKED(press(bench.cycle));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);

    QSignalSpy ended(&bench.cycle, &ProgrammingCycle::runEnded);
    QVERIFY(bench.cycle.start()); // on record: the spool is free yet
    QProcess holder;
    CHECKED(holdSpool(holder, Spool::pathFor(*bench.target), 4));
    QVERIFY(ended.wait(5000));
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QTRY_COMPARE_WITH_TIMEOUT(bench.window.messages.size(), 2, 3000);
    const qint64 shownAfter = sinceEnd.elapsed();
    QVERIFY2(shownAfter < Journal::HandOffMs + 600, qPrintable(QString::number(shownAfter)));
    QVERIFY(bench.journal->state().unsafe() > 0);

    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT count(*) FROM presses")), QStringList{QStringLiteral("2")});
}

void TestJournalFaults::pressNotOnRecordDoesNotRun()
{
    // The spool is held by another process for longer than a press waits
    // for its mark: the press waits its bound, the window free, then it is
    // refused, saying why, and its command never starts; the refusal is on
    // record once the spool is free.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "touch ran");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    QTRY_VERIFY(QFileInfo::exists(Spool::pathFor(*bench.target)));
    QProcess holder;
    CHECKED(holdSpool(holder, Spool::pathFor(*bench.target), ProgrammingCycle::WaitMs / 1000.0 + 3));
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    QSignalSpy finished(&bench.cycle, &ProgrammingCycle::finished);
    QElapsedTimer pressed;
    pressed.start();
    QVERIFY(bench.cycle.start());
    QVERIFY(bench.window.waiting);
    QVERIFY(finished.wait(ProgrammingCycle::WaitMs + 5000));
    const qint64 refusedAfter = pressed.elapsed();
    QVERIFY2(refusedAfter >= ProgrammingCycle::WaitMs && refusedAfter < ProgrammingCycle::WaitMs + 1500,
             qPrintable(QString::number(refusedAfter)));
    QVERIFY2(ticks >= ProgrammingCycle::WaitMs / 20 / 2, qPrintable(QString::number(ticks))); // the window was free
    QCOMPARE(bench.window.errorReports, QStringList{Journal::notOnRecordRefusal({})});
    QVERIFY(!bench.window.waiting);
    QVERIFY(!bench.cycle.isRunning());
    QTest::qWait(300);
    QVERIFY(!QFileInfo::exists(scratch.folder.file(QStringLiteral("ran"))));

    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT run_end, outcome FROM presses")),
             QStringList{QStringLiteral("|") + Journal::notOnRecordRefusal({})});
    QCOMPARE(rows(Spool::pathFor(*bench.target), QStringLiteral("SELECT count(*) FROM started")),
             QStringList{QStringLiteral("0")});
}

void TestJournalFaults::pressWaitsForItsMark_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("runs");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("a second press and an abort") << QStringLiteral("press, abort") << true;
    QTest::newRow("closing") << QStringLiteral("close") << false;
}

void TestJournalFaults::pressWaitsForItsMark()
{
    // Another process holds the spool for 1.5 s, longer than a hand-off and
    // than the spool's own wait for a lock: the press waits for its mark,
    // the window free, and runs once the spool is free, its record whole.
    // Meanwhile a second press and an abort do nothing; closing ends the
    // press without a run, on record as refused.
    QFETCH(QString, meanwhile);
    QFETCH(bool, runs);
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "touch ran");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    QTRY_VERIFY(QFileInfo::exists(Spool::pathFor(*bench.target)));
    const QString ran = scratch.folder.file(QStringLiteral("ran"));
    QProcess holder;
    CHECKED(holdSpool(holder, Spool::pathFor(*bench.target), 1.5));
    bool ranWhileHeld = false;
    connect(&holder, &QProcess::finished, [&] { ranWhileHeld = QFileInfo::exists(ran); });
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    QSignalSpy finished(&bench.cycle, &ProgrammingCycle::finished);
    QVERIFY(bench.cycle.start());
    QVERIFY(bench.cycle.isRunning());
    QVERIFY(!bench.cycle.isChildRunning());
    QVERIFY(bench.window.waiting);
    QTest::qWait(500);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks))); // the window was free
    QVERIFY(bench.cycle.isRunning());
    QVERIFY(bench.window.messages.isEmpty() && bench.window.errorReports.isEmpty());
    if (meanwhile.contains(u"press")) {
        QVERIFY(!bench.cycle.start());
        bench.cycle.abort();
        QVERIFY(bench.cycle.isRunning());
    }
    if (meanwhile == u"close") {
        bench.cycle.shutdown();
        QVERIFY(!bench.cycle.isRunning());
        QVERIFY(!bench.window.waiting);
        QVERIFY(holder.waitForFinished(10000));
    } else {
        QVERIFY(finished.wait(ProgrammingCycle::WaitMs));
        QCOMPARE(holder.state(), QProcess::NotRunning);
    }
    QCOMPARE(bench.window.waits, 1);
    QVERIFY(!bench.window.waiting);
    QVERIFY(!ranWhileHeld);
    QTest::qWait(300);
    QCOMPARE(QFileInfo::exists(ran), runs);
    QCOMPARE(bench.window.messageTexts(), runs ? QStringList{QStringLiteral("Готово")} : QStringList());

    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT run_end, outcome FROM presses")),
             QStringList{runs ? QStringLiteral("exited|Готово") : QStringLiteral("|") + Journal::notOnRecordRefusal({})});
    QCOMPARE(rows(Spool::pathFor(*bench.target), QStringLiteral("SELECT count(*) FROM started")),
             QStringList{QStringLiteral("0")});
}

void TestJournalFaults::killedWhileTheSpoolIsHeldLosesNoNumber_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("heldBeforePress"); // or only once the run is under way
    for (const QString backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        QTest::addRow("%s, held before the press", qPrintable(backend)) << backend << true;
        QTest::addRow("%s, held during the run", qPrintable(backend)) << backend << false;
    }
}

void TestJournalFaults::killedWhileTheSpoolIsHeldLosesNoNumber()
{
    // Another process holds the spool; the bench presses and is killed 1.5 s
    // later, in the middle of a 3 s run or while its press still waits for
    // its mark; then it starts again. Every number that reached a command
    // line is on record, with its press: a press whose mark could not be
    // committed never ran.
    QFETCH(QString, backend);
    QFETCH(bool, heldBeforePress);
    JournalScratch scratch;
    PostgresServer server;
    if (backend == u"postgresql")
        CHECKED(server.start());
    const QString where = backend == u"postgresql" ? server.uri() : scratch.journal();
    CHECKED(makeJournalTables(where));
    CHECKED(makeSeries(where, backend == u"postgresql" ? &server : nullptr, QStringLiteral("LN2"), 1001, 9999, 10));
    scratch.folder.writeLaunchFile("Стенд", "sh -c \"echo $0 >> received; exec sleep 3\" {board:LN2}");

    QProcess bench;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("JOURNAL_CHILD_STEPS"), QStringLiteral("1"));
    bench.setProcessEnvironment(environment);
    bench.setWorkingDirectory(scratch.folder.path());
    CHECKED(startChild(bench, where, 100));
    // Presses until one runs: the bench has its numbers at hand then.
    const auto pressOnce = [&bench](int ms) {
        bench.write("\n");
        QByteArray said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains("shown\n") && waited.elapsed() < ms)
            if (bench.waitForReadyRead(100))
                said += bench.readAll();
        return said;
    };
    bool ran = false;
    for (int tries = 0; !ran && tries < 30; ++tries)
        ran = pressOnce(20000).contains("board ");
    QVERIFY(ran);

    JournalTarget target;
    target = journal_records::targetOf(where);
    QProcess holder;
    if (heldBeforePress)
        CHECKED(holdSpool(holder, Spool::pathFor(target), 6));
    const QByteArray said = pressOnce(1500);
    if (!heldBeforePress) {
        QVERIFY2(said.contains("board "), said.constData());
        CHECKED(holdSpool(holder, Spool::pathFor(target), 6));
        QTest::qWait(1000);
    }
    bench.kill();
    QVERIFY(bench.waitForFinished(10000));
    holder.kill();
    QVERIFY(holder.waitForFinished(10000));

    QProcess next;
    next.setWorkingDirectory(scratch.folder.path());
    CHECKED(startChild(next, where, 0));
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.readAllStandardOutput(), QByteArray("waiting 0\n"));

    QFile received(scratch.folder.file(QStringLiteral("received")));
    QVERIFY(received.open(QIODevice::ReadOnly));
    const QList<QByteArray> numbers = received.readAll().trimmed().split('\n');
    for (const QByteArray &number : numbers) {
        const QString onRecord = journal_records::sql(
            where, {QStringLiteral("SELECT run_end FROM presses WHERE board_number = %1").arg(number.toLongLong())});
        QCOMPARE(onRecord, number == numbers.last() && numbers.size() == 2 ? QStringLiteral("interrupted\n")
                                                                            : QStringLiteral("exited\n"));
    }
    // Held before the press: killed while the press waits for its mark,
    // nothing shown and nothing run.
    QCOMPARE(numbers.size(), heldBeforePress ? 1 : 2);
    if (heldBeforePress)
        QVERIFY2(said.isEmpty(), said.constData());
}

void TestJournalFaults::tellsWhatNoFileCouldTake()
{
    // The spool's disk is full: no press can be marked, so none runs, and
    // each is refused saying so; their records are in danger, and said to
    // be; once there is room again they are kept, without another press.
    if (::geteuid() != 0)
        QSKIP("mounting a small file system needs root");
    JournalScratch scratch;
    const QString state = scratch.folder.file(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(state));
    QVERIFY2(::mount("tmpfs", QFile::encodeName(state).constData(), "tmpfs", 0, "size=256k") == 0,
             std::strerror(errno));
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(state).constData(), MNT_DETACH); });
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(nowhere(scratch.folder)));
    QTRY_VERIFY(QFileInfo::exists(Spool::pathFor(*bench.target)));

    // What is left of the disk, filled.
    QFile filler(state + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    for (int i = 0; i < 3; ++i)
        CHECKED(press(bench.cycle));
    QCOMPARE(bench.window.messages.size(), 0);
    QCOMPARE(bench.window.errorReports.size(), 3);
    for (const QString &refusal : std::as_const(bench.window.errorReports))
        QVERIFY2(refusal.startsWith(Journal::notOnRecordRefusal({})), qPrintable(refusal));
    QTRY_VERIFY(bench.journal->state().spool.inDanger > 0);
    QVERIFY(!bench.journal->state().spool.fault.isEmpty());

    QVERIFY(filler.remove());
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().spool.inDanger, 0, 5000);
    QTRY_COMPARE(bench.journal->state().spool.waiting, 3);
}

void TestJournalFaults::savesWhatADamagedSpoolHolds()
{
    // A spool damaged in its middle: what can be read of it is saved into a
    // fresh one, the damaged file is kept aside, and the window is told.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    QString spool;
    {
        JournaledBench bench;
        CHECKED(bench.open(nowhere(scratch.folder)));
        spool = Spool::pathFor(*bench.target);
        // Two or three records a page.
        scratch.folder.write(QStringLiteral("out.txt"), QByteArray(1500, 'o'));
        scratch.folder.writeLaunchFile("T", "cat out.txt");
        for (int i = 0; i < 40; ++i)
            CHECKED(press(bench.cycle));
        QTRY_COMPARE(bench.journal->state().spool.waiting, 40);
        QVERIFY(bench.journal->shutDown(5000));
    }
    // Two connections closing at once may each leave the checkpoint to the
    // other; the records are then in the write-ahead log, which is sound,
    // but the damage has to hit the database file itself.
    QVERIFY(checkpoint(spool));
    // A page in the middle overwritten.
    QFile file(spool);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY2(file.size() > 10 * 4096,
             qPrintable(QStringLiteral("%1 bytes, write-ahead log %2 bytes")
                            .arg(file.size())
                            .arg(QFileInfo(spool + QStringLiteral("-wal")).size())));
    QVERIFY(file.seek(file.size() / 2 / 4096 * 4096));
    file.write(QByteArray(4096, '\xA5'));
    file.close();

    JournaledBench again;
    CHECKED(again.open(nowhere(scratch.folder)));
    QTRY_VERIFY(!again.journal->state().spool.salvaged.isEmpty());
    const SpoolState state = again.journal->state().spool;
    QVERIFY2(QFileInfo::exists(state.salvaged), qPrintable(state.salvaged));
    QVERIFY(state.salvaged.startsWith(spool + QStringLiteral(".damaged-")));
    QVERIFY2(state.waiting > 20 && state.waiting < 40, qPrintable(QString::number(state.waiting)));
    QCOMPARE(rows(spool, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
}

void TestJournalFaults::firmwareThatIsNoFileIsNotWaitedFor()
{
    // A FIFO where the firmware should be: nobody writes it, nothing waits.
    JournalScratch scratch;
    QVERIFY(::mkfifo(QFile::encodeName(scratch.folder.file(QStringLiteral("fw.hex"))).constData(), 0600) == 0);
    scratch.folder.writeLaunchFile("T", "true -U flash:w:fw.hex:i");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    CHECKED(press(bench.cycle));
    QCOMPARE(bench.window.messageTexts(), QStringList{QStringLiteral("Готово")});
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT size, error FROM firmware")),
             QStringList{QStringLiteral("-1|is not a regular file (a FIFO, a socket or a device): not read")});
}

void TestJournalFaults::runEndedByClosingIsOnRecord()
{
    // Closing (answered Yes), SIGTERM, SIGHUP and the session's end all end
    // a run through the same call: the run is on record as aborted, with
    // what it wrote.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "sh -c \"echo writing; exec sleep 30\"");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    QVERIFY(bench.cycle.start());
    QTRY_VERIFY(bench.cycle.capturedOutput().totalBytes() > 0);
    bench.cycle.shutdown();
    QVERIFY(bench.window.messageTexts().isEmpty());
    QCOMPARE(pendingAfter(bench.journal->finish(5000)), 0);
    const QStringList kept = rows(scratch.journal(), QStringLiteral("SELECT run_end, outcome, output_bytes FROM presses"));
    QCOMPARE(kept, QStringList{QStringLiteral("aborted||8")});
}

void TestJournalFaults::runCutShortByKillIsOnRecordAtTheNextStart()
{
    // Killed outright while the board is being flashed: the next start with
    // the same journal puts that press on record as interrupted.
    JournalScratch scratch;
    scratch.folder.write(QStringLiteral("fw.hex"), ":00000001FF\n");
    scratch.folder.writeLaunchFile("Стенд", "sh -c \"exec sleep 30\" -U flash:w:fw.hex:i");
    QProcess bench;
    CHECKED(startChild(bench, scratch.journal(), 1));
    JournalTarget target;
    target.path = scratch.journal();
    const QString spool = Spool::pathFor(target);
    QTRY_VERIFY_WITH_TIMEOUT(rows(spool, QStringLiteral("SELECT count(*) FROM started")) == QStringList{QStringLiteral("1")},
                             10000);
    bench.kill();
    QVERIFY(bench.waitForFinished(10000));

    QProcess next;
    CHECKED(startChild(next, scratch.journal(), 0));
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.readAllStandardOutput(), QByteArray("waiting 0\n"));
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT title, command_line, run_end, firmware_sha256 FROM presses")),
             QStringList{QStringLiteral("Стенд|sh -c \"exec sleep 30\" -U flash:w:fw.hex:i|interrupted|")
                         + sha256Of(":00000001FF\n")});
    QByteArray report;
    QString error;
    QVERIFY2(journalReport(target, {}, false, &report, &error), qPrintable(error));
    QVERIFY2(report.contains("interrupted"), report.constData());
}

void TestJournalFaults::setsAsideWhatTheJournalRefusesAlone()
{
    // The journal refuses one record for what it holds (here, a rule of the
    // line's own on titles): it is set aside, and the others go on.
    PostgresServer server;
    CHECKED(server.start());
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(server.uri()));
    CHECKED(press(bench.cycle));
    QCOMPARE(pendingAfter(bench.journal->finish(20000)), 0);
    CHECKED(server.sql(QStringLiteral("ALTER TABLE presses ADD CONSTRAINT short_titles CHECK (length(title) < 20)")));

    scratch.folder.writeLaunchFile("A title far too long for this line", "true");
    CHECKED(press(bench.cycle));
    scratch.folder.writeLaunchFile("T", "true");
    CHECKED(press(bench.cycle));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().spool.setAside, 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().spool.waiting, 0, 20000);
    QByteArray csv;
    QString error;
    QVERIFY2(journalReport(*bench.target, {}, true, &csv, &error), qPrintable(error));
    QCOMPARE(csv.trimmed().split('\n').size(), 3); // the header and two presses
}

void TestJournalFaults::keepsEveryByteOfTheLaunchFile()
{
    // A NUL and Windows-1251 bytes in the launch file, on both back ends:
    // the lines come back byte for byte, and nothing waits behind them.
    PostgresServer server;
    CHECKED(server.start());
    const QByteArray title("\xd1\xf2\xe5\xed\xe4 \0 1", 9);
    const QByteArray command("true \0x", 7);
    for (const QString &where : {QString(), server.uri()}) {
        JournalScratch scratch;
        scratch.folder.write(QStringLiteral("avrdude.conf"), "# " + title + "\r\n# " + command + "\r\n");
        JournaledBench bench;
        CHECKED(bench.open(where.isEmpty() ? scratch.journal() : where));
        CHECKED(press(bench.cycle));
        CHECKED(press(bench.cycle));
        QCOMPARE(pendingAfter(bench.journal->finish(20000)), 0);
        QCOMPARE(bench.journal->state().spool.setAside, 0);
        const QString name = QUuid::createUuid().toString();
        {
            QString error;
            QSqlDatabase db = openJournalDatabase(*bench.target, name, 3000, &error);
            QVERIFY2(db.isOpen(), qPrintable(error));
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT title_bytes, command_line_bytes FROM presses")));
            int count = 0;
            while (query.next()) {
                QCOMPARE(query.value(0).toByteArray(), title);
                QCOMPARE(query.value(1).toByteArray(), command);
                ++count;
            }
            QCOMPARE(count, 2);
        }
        QSqlDatabase::removeDatabase(name);
    }
}

void TestJournalFaults::tellsLastingFaults_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("database");
    QTest::addColumn<JournalFault::Cause>("cause");
    QTest::newRow("a database that is not there") << "bench" << "nosuch" << JournalFault::Cause::MissingDatabase;
    QTest::newRow("a role without grants") << "clerk" << "line" << JournalFault::Cause::MissingGrant;
    QTest::newRow("a role that is not there") << "nobody_here" << "line" << JournalFault::Cause::Authentication;
}

void TestJournalFaults::tellsLastingFaults()
{
    // A fault that will not pass by itself is told as such, with its cause,
    // while the presses go on and their records wait.
    QFETCH(QString, user);
    QFETCH(QString, database);
    QFETCH(JournalFault::Cause, cause);
    PostgresServer server;
    CHECKED(server.start());
    // The tables, made by their owner.
    CHECKED(makeJournalTables(server.uri()));
    CHECKED(server.sql(QStringLiteral("CREATE ROLE clerk LOGIN")));
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(server.uriFor(user, database)));
    CHECKED(press(bench.cycle));
    QCOMPARE(bench.window.messageTexts(), QStringList{QStringLiteral("Готово")});
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().fault.cause, cause, 20000);
    QVERIFY(bench.journal->state().fault.isLasting());
    QVERIFY(!bench.journal->state().fault.detail.isEmpty());
    QTRY_COMPARE(bench.journal->state().spool.waiting, 1);
}

void TestJournalFaults::endsInTimeWhileTheServerHangs()
{
    // The server stops answering mid-shift, its sessions and all: closing
    // still ends within its bound, and what waits is in the spool.
    PostgresServer server;
    CHECKED(server.start());
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    CHECKED(makeJournalTables(server.uri()));
    CHECKED(server.hang(true));
    const auto resume = qScopeGuard([&] { server.hang(false); });
    QProcess bench;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("JOURNAL_CHILD_FINISH_MS"), QStringLiteral("3000"));
    bench.setProcessEnvironment(environment);
    QElapsedTimer since;
    since.start();
    CHECKED(startChild(bench, server.uri(), 3));
    QVERIFY2(bench.waitForFinished(20000), "the bench did not end while the server hangs");
    QCOMPARE(bench.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bench.readAllStandardOutput().count("shown\n"), 3);
    QString error;
    const JournalTarget target = *parseJournalTarget(server.uri(), &error);
    QCOMPARE(rows(Spool::pathFor(target), QStringLiteral("SELECT count(*) FROM spool")), QStringList{QStringLiteral("3")});
}

void TestJournalFaults::repairsNoSpoolBeneathItsUsers()
{
    // Another Morvelt has the spool open: a repair would move the file away
    // beneath it, with what it keeps. Refused, the file untouched.
    ScratchFolder folder;
    const QString path = folder.file(QStringLiteral("spool.sqlite"));
    Spool user;
    QString error;
    QVERIFY2(user.open(path, QStringLiteral("user"), &error), qPrintable(error));
    PressRecord record;
    record.id = QStringLiteral("a");
    QVERIFY2(user.add(record, &error), qPrintable(error));
    QString keptAs;
    QCOMPARE(Spool::salvage(path, &keptAs, &error), -1);
    QVERIFY(error.contains(QLatin1String("another Morvelt")));
    QCOMPARE(user.size(), 1);
    user.close();
    QCOMPARE(Spool::salvage(path, &keptAs, &error), 1);
    QVERIFY(QFileInfo::exists(keptAs));

    // A spool that cannot be opened is not open.
    folder.write(QStringLiteral("file"), "x");
    Spool nowhere;
    QVERIFY(!nowhere.open(folder.file(QStringLiteral("file/spool.sqlite")), QStringLiteral("nowhere"), &error));
    QVERIFY(!nowhere.isOpen());
}

void TestJournalFaults::recordKeptAfterItsHandOffReachesTheJournal()
{
    // The spool takes the record only after its press stopped waiting: the
    // journal still gets it, with no further press and no closing. (Held
    // once the press is on record: held before, the press waits for it.)
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    CHECKED(press(bench.cycle));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    scratch.folder.writeLaunchFile("T", "sleep 1");
    QSignalSpy finished(&bench.cycle, &ProgrammingCycle::finished);
    QVERIFY(bench.cycle.start());
    QVERIFY(bench.cycle.isChildRunning());
    QProcess holder;
    CHECKED(holdSpool(holder, Spool::pathFor(*bench.target), 1.5));
    QVERIFY(finished.wait(10000));
    QVERIFY(bench.journal->state().unsafe() > 0);
    QVERIFY(holder.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(rows(scratch.journal(), QStringLiteral("SELECT count(*) FROM presses")),
                              QStringList{QStringLiteral("2")}, 5000);
}

void TestJournalFaults::takesNoPressOnceClosed()
{
    // A press that ends after the journal closed (a window that still takes
    // a key while Morvelt ends) is told, never handed to a thread that is
    // gone.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    QVERIFY(bench.journal->shutDown(5000));
    CHECKED(press(bench.cycle));
    QCOMPARE(bench.window.messageTexts(), QStringList{QStringLiteral("Готово")});
}

void TestJournalFaults::namesALockedTableAsLocked()
{
    // Another session holds the table past the bench's lock time-out: the
    // fault is a lock, not the syntax error of a statement never prepared;
    // once the lock goes, the record is written.
    PostgresServer server;
    CHECKED(server.start());
    CHECKED(makeJournalTables(server.uri()));
    QProcess holder;
    CHECKED(server.startSql(holder, QStringLiteral("BEGIN; LOCK TABLE presses IN ACCESS EXCLUSIVE MODE;"
                                                   " SELECT pg_sleep(4); COMMIT;")));
    QTest::qWait(1000);
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(server.uri() + QStringLiteral("&options=-c%20lock_timeout%3D300")));
    CHECKED(press(bench.cycle));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().fault.cause, JournalFault::Cause::Locked, 10000);
    QVERIFY2(!bench.journal->state().fault.detail.contains(QLatin1String("syntax")),
             qPrintable(bench.journal->state().fault.detail));
    QVERIFY(holder.waitForFinished(20000));
    QCOMPARE(pendingAfter(bench.journal->finish(20000)), 0);
}

QTEST_GUILESS_MAIN(TestJournalFaults)
#include "tst_journal_faults.moc"
