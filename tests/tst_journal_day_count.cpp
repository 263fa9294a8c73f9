#include "day_count.h"
#include "dialog_closer.h"
#include "journal.h"
#include "journal_bench.h"
#include "journal_records.h"
#include "journal_database.h"
#include "journal_sign.h"
#include "journal_writer.h"
#include "scoped_connection.h"
#include "main_window.h"
#include "spool.h"
#include "test_support.h"
#include "window_bench.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QSysInfo>

using namespace morvelt;
using namespace journal_bench;

namespace morvelt {

// QtTest finds this overload by argument-dependent lookup, so it stands in the namespace of
// DayCount; a failed comparison then prints both numbers. The text must come from qstrdup, because
// QtTest frees it with delete[].
char *toString(const DayCount &count)
{
    return qstrdup(qPrintable(QStringLiteral("good %1, failed %2").arg(count.good).arg(count.failed)));
}

} // namespace morvelt

namespace {

// The same bytes are written to blink.hex and hashed into the records. The two must agree, or a
// record would count as another firmware.
const QByteArray Blink = ":00000001FF\n";

// The count that the journal told last; none told reads as -1, -1.
DayCount lastCount(const QSignalSpy &counted)
{
    // Counts are never negative, so a test that expects 0, 0 cannot pass merely because no signal
    // has come yet.
    return counted.isEmpty() ? DayCount{-1, -1} : counted.last().first().value<DayCount>();
}

// What a screen reader hears of the status bar.
QString heard(const MainWindow &form)
{
    // Tests compare this accessible name with currentMessage() as well, so the spoken and the
    // shown line have to stay the same.
    return QAccessible::queryAccessibleInterface(statusBar(form))->text(QAccessible::Name);
}

// A press of the launch file's firmware blink.hex that ends well, or in an
// error.
void pressWithBlink(JournalScratch &scratch, JournaledBench &bench, bool good)
{
    scratch.folder.write(QStringLiteral("blink.hex"), Blink);
    // The command true ignores its arguments and exits with 0, so a good press needs no
    // programmer; the -U option is there to name the firmware.
    scratch.folder.writeLaunchFile("Стенд", (good ? QByteArray("true") : child("exit3.sh"))
                                                + " -U flash:w:blink.hex:i");
    CHECKED(press(bench.cycle));
}

// A record as a press of this PC's bench 2 would make it, started `atMs`.
PressRecord pressRecord(qint64 atMs)
{
    // Leaves the messages empty for the caller to fill in, since they decide between good and
    // failed. The hash comes from the constant, not from disk, so blink.hex need not exist.
    PressRecord record;
    // A fresh id for each call keeps two records started in the same millisecond apart.
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = atMs;
    record.endedMs = atMs + 1000;
    record.host = QSysInfo::machineHostName();
    record.bench = 2;
    record.user = QStringLiteral("operator");
    record.folder = QDir::currentPath();
    record.firmware = {{QStringLiteral("flash"), QStringLiteral("w"), QDir::current().absoluteFilePath(QStringLiteral("blink.hex")),
                        Blink.size(), sha256Of(Blink), QString()}};
    record.runEnd = QStringLiteral("exited");
    return record;
}

} // namespace

class TestJournalDayCount : public QObject
{
    Q_OBJECT

private slots:
    void countSurvivesARestart_data();
    void countSurvivesARestart();
    void countsWhatTheJournalHasNotYet();
    void countsPressesOfNoFirmwareFile_data();
    void countsPressesOfNoFirmwareFile();
    void countsThisBenchAndFirmwareOfToday_data();
    void countsThisBenchAndFirmwareOfToday();
    void countsARecordLeftInTheSpoolOnce();
    void countsABurstOfAsksOnce();
    void windowPulsesWhileAPressWaitsForItsNumber();
    void statusBarLine_data();
    void statusBarLine();
};

void TestJournalDayCount::countSurvivesARestart_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestJournalDayCount::countSurvivesARestart()
{
    QFETCH(bool, postgres);
    PostgresServer server;
    if (postgres)
        CHECKED(server.start());
    JournalScratch scratch;
    const QString where = postgres ? server.uri() : scratch.journal();
    {
        JournaledBench bench;
        CHECKED(bench.open(where));
        QSignalSpy counted(bench.journal.get(), &Journal::dayCounted);
        bench.journal->countDay();
        QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{0, 0}), 20000);
        CHECKED(pressWithBlink(scratch, bench, true));
        CHECKED(pressWithBlink(scratch, bench, true));
        CHECKED(pressWithBlink(scratch, bench, false));
        QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{2, 1}), 20000);
        QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    }
    // Started again, in the window: before any press, the count of the
    // firmware that the launch file names is back.
    QString error;
    const std::unique_ptr<Journal> journal = Journal::open(*parseJournalTarget(where, &error), &error);
    QVERIFY2(journal, qPrintable(error));
    MainWindow form;
    form.setJournal(journal.get());
    QTRY_COMPARE_WITH_TIMEOUT(heard(form), QStringLiteral("Готово: 2 · Ошибок: 1"), 20000);
    QCOMPARE(statusBar(form)->currentMessage(), heard(form));

    // A press that takes a board number: the number goes before the count.
    const QString series = QStringLiteral("INSERT INTO board_series (name, first_number, last_number, next_number,"
                                          " block_size, created_ms) VALUES ('LN2', 1066, 1999, 1066, 5, 0)");
    if (postgres)
        CHECKED(server.sql(series));
    else
        QCOMPARE(rows(where, series), QStringList());
    scratch.folder.writeLaunchFile("Стенд", "true -U flash:w:blink.hex:i -U eeprom:w:{board:LN2:LN2-######}:m");
    form.show();
    DialogCloser closer;
    for (int tries = 0; tries < 20 && !heard(form).startsWith(u'№'); ++tries) {
        closer.seen.clear();
        programButton(form)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!closer.seen.isEmpty(), 20000);
        QTest::qWait(100);
    }
    QCOMPARE(closer.seen.last().text, QStringLiteral("Готово"));
    QTRY_COMPARE_WITH_TIMEOUT(heard(form), QStringLiteral("№ LN2-001066 · Готово: 3 · Ошибок: 1"), 20000);
    // On screen the number has its field beside the title.
    QCOMPARE(statusBar(form)->currentMessage(), QStringLiteral("Готово: 3 · Ошибок: 1"));
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("boardLabel"))->text(), QStringLiteral("№ LN2-001066"));
    form.closeForGood();
}

void TestJournalDayCount::countsPressesOfNoFirmwareFile_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QByteArray>("arguments"); // of a command line that writes no firmware file
    for (const bool postgres : {false, true}) {
        const char *backend = postgres ? "PostgreSQL" : "SQLite";
        QTest::addRow("%s, fuses alone", backend) << postgres << QByteArray(" -U lfuse:w:0xe4:m");
        QTest::addRow("%s, no -U at all", backend) << postgres << QByteArray();
    }
}

void TestJournalDayCount::countsPressesOfNoFirmwareFile()
{
    // A launch file that writes no firmware file (fuses alone, make flash):
    // its presses count once they are in the journal too, and after a
    // restart.
    QFETCH(bool, postgres);
    QFETCH(QByteArray, arguments);
    PostgresServer server;
    if (postgres)
        CHECKED(server.start());
    JournalScratch scratch;
    const QString where = postgres ? server.uri() : scratch.journal();
    {
        JournaledBench bench;
        CHECKED(bench.open(where));
        QSignalSpy counted(bench.journal.get(), &Journal::dayCounted);
        bench.journal->countDay();
        QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{0, 0}), 20000);
        for (const QByteArray &command : {QByteArray("true"), QByteArray("true"), child("exit3.sh")}) {
            scratch.folder.writeLaunchFile("Стенд", command + arguments);
            CHECKED(press(bench.cycle));
        }
        QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
        bench.journal->countDay();
        QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{2, 1}), 20000);
    }
    JournaledBench again;
    CHECKED(again.open(where));
    QSignalSpy counted(again.journal.get(), &Journal::dayCounted);
    again.journal->countDay();
    QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{2, 1}), 20000);
}

void TestJournalDayCount::countsWhatTheJournalHasNotYet()
{
    // The server goes away mid-shift: the records that wait in the spool
    // are counted with what the journal held, and once it is back, each
    // press is counted once.
    PostgresServer server;
    CHECKED(server.start());
    JournalScratch scratch;
    {
        JournaledBench bench;
        CHECKED(bench.open(server.uri()));
        QSignalSpy counted(bench.journal.get(), &Journal::dayCounted);
        CHECKED(pressWithBlink(scratch, bench, true));
        CHECKED(pressWithBlink(scratch, bench, true));
        // Both good presses must be in the journal before the server stops; the restart below
        // relies on the spool not holding them.
        QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
        server.stop();
        CHECKED(pressWithBlink(scratch, bench, false));
        // The 2 was learnt while the server still answered, and the failed press is added from the
        // spool.
        QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{2, 1}), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(pending(*bench.journal), 1, 20000);
        CHECKED(pressWithBlink(scratch, bench, true));
        QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{3, 1}), 20000);
    }
    // Started again while it is still away: the spool's records count.
    JournaledBench bench;
    CHECKED(bench.open(server.uri()));
    QSignalSpy counted(bench.journal.get(), &Journal::dayCounted);
    bench.journal->countDay();
    // A new journal has never read the server, so it knows just the failed and the good press made
    // during the outage: 1 and 1, not 3 and 1.
    QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{1, 1}), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(bench.journal->state().fault.cause != JournalFault::Cause::None, 20000);
    CHECKED(server.up());
    QCOMPARE(pendingAfter(bench.journal->finish(30000)), 0);
    // The two presses from before the outage and the two moved out of the spool add up to 3 good
    // and 1 failed.
    QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), (DayCount{3, 1}), 20000);
}

void TestJournalDayCount::countsThisBenchAndFirmwareOfToday_data()
{
    // One record, in the journal or still in the spool; the count is of
    // this PC's bench 2 and the firmware blink.hex.
    QTest::addColumn<bool>("inSpool");
    QTest::addColumn<QString>("host"); // empty: this PC
    QTest::addColumn<int>("bench");
    QTest::addColumn<QByteArray>("firmware"); // empty: the press named none
    QTest::addColumn<QString>("when"); // "now", "midnight", "yesterday", "tomorrow"
    QTest::addColumn<QStringList>("messages"); // "I:" information, "E:" error
    QTest::addColumn<QString>("runEnd");
    QTest::addColumn<DayCount>("expected");

    const QStringList done{QStringLiteral("I:Готово")};
    const QStringList error{QStringLiteral("E:Ошибка.")};
    QTest::newRow("good") << false << "" << 2 << Blink << "now" << done << "exited" << DayCount{1, 0};
    QTest::newRow("good, in the spool") << true << "" << 2 << Blink << "now" << done << "exited" << DayCount{1, 0};
    QTest::newRow("an error") << false << "" << 2 << Blink << "now" << error << "exited" << DayCount{0, 1};
    QTest::newRow("an error, in the spool") << true << "" << 2 << Blink << "now" << error << "exited" << DayCount{0, 1};
    // A good press has «Готово» as its sole message; an error beside it makes the press failed.
    QTest::newRow("«Готово» and another message")
        << false << "" << 2 << Blink << "now" << (done + error) << "exited" << DayCount{0, 1};
    // No message at all also counts as failed, so a press that was cut short still shows in the
    // tally.
    QTest::newRow("cut short by a kill")
        << true << "" << 2 << Blink << "now" << QStringList() << "interrupted" << DayCount{0, 1};
    QTest::newRow("aborted") << false << "" << 2 << Blink << "now" << QStringList() << "aborted" << DayCount{0, 1};
    QTest::newRow("just after midnight") << false << "" << 2 << Blink << "midnight" << done << "exited" << DayCount{1, 0};
    QTest::newRow("yesterday") << false << "" << 2 << Blink << "yesterday" << done << "exited" << DayCount{0, 0};
    QTest::newRow("yesterday, in the spool") << true << "" << 2 << Blink << "yesterday" << error << "exited"
                                             << DayCount{0, 0};
    QTest::newRow("tomorrow, by a clock set wrong")
        << false << "" << 2 << Blink << "tomorrow" << done << "exited" << DayCount{0, 0};
    QTest::newRow("another bench") << false << "" << 3 << Blink << "now" << done << "exited" << DayCount{0, 0};
    QTest::newRow("another bench, in the spool") << true << "" << 1 << Blink << "now" << error << "exited"
                                                 << DayCount{0, 0};
    QTest::newRow("a bench with no number") << false << "" << -1 << Blink << "now" << done << "exited" << DayCount{0, 0};
    QTest::newRow("another PC") << false << "bench-pc-7" << 2 << Blink << "now" << done << "exited" << DayCount{0, 0};
    QTest::newRow("another firmware") << false << "" << 2 << QByteArray(":00000002FE\n") << "now" << done << "exited"
                                      << DayCount{0, 0};
    QTest::newRow("another firmware, in the spool")
        << true << "" << 2 << QByteArray(":00000002FE\n") << "now" << error << "exited" << DayCount{0, 0};
    QTest::newRow("no firmware") << false << "" << 2 << QByteArray() << "now" << done << "exited" << DayCount{0, 0};
}

void TestJournalDayCount::countsThisBenchAndFirmwareOfToday()
{
    QFETCH(bool, inSpool);
    QFETCH(QString, host);
    QFETCH(int, bench);
    QFETCH(QByteArray, firmware);
    QFETCH(QString, when);
    QFETCH(QStringList, messages);
    QFETCH(QString, runEnd);
    QFETCH(DayCount, expected);

    JournalScratch scratch;
    scratch.folder.write(QStringLiteral("blink.hex"), Blink);
    scratch.folder.writeLaunchFile("Стенд", "avrdude -c usbasp -p m8 -U flash:w:blink.hex:i");
    CHECKED(makeJournalTables(scratch.journal()));

    const QDate today = QDate::currentDate();
    const qint64 at = when == u"midnight" ? today.startOfDay().toMSecsSinceEpoch()
        : when == u"yesterday"            ? today.startOfDay().toMSecsSinceEpoch() - 1
        : when == u"tomorrow"             ? today.addDays(1).startOfDay().toMSecsSinceEpoch()
                                          : QDateTime::currentMSecsSinceEpoch();
    PressRecord record = pressRecord(at);
    if (!host.isEmpty())
        record.host = host;
    record.bench = bench;
    if (firmware.isEmpty())
        record.firmware.clear();
    else
        record.firmware.first().sha256 = sha256Of(firmware);
    for (const QString &message : std::as_const(messages))
        record.messages.append({message.startsWith(u'E') ? QStringLiteral("error") : QStringLiteral("information"),
                                message.mid(2)});
    record.runEnd = runEnd;

    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(scratch.journal(), &error);
    QVERIFY2(target, qPrintable(error));
    if (inSpool) {
        Spool spool;
        QVERIFY2(spool.open(Spool::pathFor(*target), QStringLiteral("test-spool"), &error), qPrintable(error));
        QVERIFY2(spool.add(record, &error), qPrintable(error));
    } else {
        const ScopedConnection connection(QStringLiteral("test-journal"));
        QSqlDatabase db = openJournalDatabase(*target, connection.name(), 2000, &error);
        QVERIFY2(db.isOpen() && writePress(db, record, &error), qPrintable(error));
    }

    const std::unique_ptr<Journal> journal = Journal::open(*target, &error);
    QVERIFY2(journal, qPrintable(error));
    QSignalSpy counted(journal.get(), &Journal::dayCounted);
    journal->setBench(2);
    journal->countDay();
    QTRY_COMPARE_WITH_TIMEOUT(lastCount(counted), expected, 20000);
    // Once the writer has moved what the spool held, it is counted once
    // still.
    QCOMPARE(pendingAfter(journal->finish(10000)), 0);
    // The writer may count once more by itself as the spool lets go.
    const qsizetype before = counted.size();
    journal->countDay();
    QTRY_VERIFY_WITH_TIMEOUT(counted.size() > before, 20000);
    QCOMPARE(lastCount(counted), expected);
}

void TestJournalDayCount::countsARecordLeftInTheSpoolOnce()
{
    // A record written to the journal whose spool could not let go of it
    // (or that another bench's writer has just written) is in both: it is
    // counted once, whether the journal can be read or not, and once more
    // when the writer writes it again.
    JournalScratch scratch;
    CHECKED(makeJournalTables(scratch.journal()));
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(scratch.journal(), &error);
    QVERIFY2(target, qPrintable(error));
    const ScopedConnection connection(QStringLiteral("test-journal"));
    QSqlDatabase db = openJournalDatabase(*target, connection.name(), 2000, &error);
    QVERIFY2(db.isOpen(), qPrintable(error));
    Spool spool;
    QVERIFY2(spool.open(Spool::pathFor(*target), QStringLiteral("test-spool"), &error), qPrintable(error));

    PressRecord both = pressRecord(QDateTime::currentMSecsSinceEpoch());
    both.messages = {{QStringLiteral("information"), QStringLiteral("Готово")}};
    // The same record, with the same id, goes to both places; adding up the two stores would give
    // 2.
    QVERIFY2(writePress(db, both, &error) && spool.add(both, &error), qPrintable(error));
    DayCounter counter;
    counter.setKey({QSysInfo::machineHostName(), 2, sha256Of(Blink)});
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(counter.count(&db, &spool, now), (DayCount{1, 0}));
    // A null database stands for a journal that cannot be read. The counter must still know that
    // the spool's record is the one it saw there.
    QCOMPARE(counter.count(nullptr, &spool, now), (DayCount{1, 0}));

    // A failed press joins the spool while the journal cannot be read; the
    // writer then writes the first record again and takes it out.
    PressRecord failed = pressRecord(QDateTime::currentMSecsSinceEpoch());
    failed.messages = {{QStringLiteral("error"), QStringLiteral("Ошибка.")}};
    QVERIFY2(spool.add(failed, &error), qPrintable(error));
    QCOMPARE(counter.count(nullptr, &spool, now), (DayCount{1, 1}));
    const QList<Spool::Entry> entries = spool.oldest(1, 1 << 20, &error);
    QCOMPARE(entries.size(), 1);
    // The record leaves the spool only if the write succeeded, so at no point is it in neither
    // place.
    QVERIFY2(writePress(db, entries.first().record, &error) && spool.remove({entries.first().seq}, &error),
             qPrintable(error));
    // Tells the counter which entries have left the spool. The spool now holds just the failed
    // press, so the good one has to come from what the counter remembers, and as it was known
    // already it stays 1.
    counter.moved(entries, {entries.first().seq});
    QCOMPARE(counter.count(nullptr, &spool, now), (DayCount{1, 1}));
    // Read from the database again, the record written twice must still count as one press.
    QCOMPARE(counter.count(&db, &spool, now), (DayCount{1, 1}));
}

void TestJournalDayCount::countsABurstOfAsksOnce()
{
    // Presses that end faster than the writer counts ask for a count each:
    // the asks queued meanwhile are answered by one count, so that a line
    // running flat out never builds a queue of counts.
    JournalScratch scratch;
    CHECKED(makeJournalTables(scratch.journal()));
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(scratch.journal(), &error);
    QVERIFY2(target, qPrintable(error));
    JournalWriter writer(*target, Spool::pathFor(*target));
    QSignalSpy counted(&writer, &JournalWriter::dayCounted);
    // The event loop does not run during these calls, so all 50 asks are made before any queued
    // work can start.
    for (int bench = 1; bench <= 50; ++bench)
        writer.countDay({QSysInfo::machineHostName(), bench, {}});
    bool queuedRun = false;
    // Qt delivers events posted to one object in order, so once this marker has run, a count
    // queued by the asks before it has run too. That lets the next check demand exactly one signal
    // without a fixed wait.
    QMetaObject::invokeMethod(&writer, [&queuedRun] { queuedRun = true; }, Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(queuedRun, 20000);
    QCOMPARE(counted.size(), 1);
    // A later ask is counted again.
    writer.countDay({QSysInfo::machineHostName(), 7, {}});
    QTRY_COMPARE_WITH_TIMEOUT(counted.size(), 2, 20000);
}

void TestJournalDayCount::windowPulsesWhileAPressWaitsForItsNumber()
{
    // Another session holds the series for 2 s as the press asks for its
    // number: the window's progress bar pulses, the window answers events
    // meanwhile, and the press then runs to «Готово», its number shown.
    PostgresServer server;
    CHECKED(server.start());
    CHECKED(makeJournalTables(server.uri()));
    CHECKED(makeSeries(server.uri(), &server, QStringLiteral("LN2"), 1066, 1999, 5));
    // The series is held before the bench starts, which would otherwise
    // take its numbers at once: within the lock's time-out of Morvelt's
    // sessions, so that the bench's block comes once it is let go.
    QProcess holder;
    CHECKED(server.startSql(holder, QStringLiteral("BEGIN; SELECT * FROM board_series FOR UPDATE;"
                                                   " SELECT pg_sleep(2); COMMIT;")));
    QTRY_COMPARE_WITH_TIMEOUT(journal_records::sql(server.uri(), {QStringLiteral(
                                  "SELECT count(*) FROM pg_locks WHERE locktype = 'transactionid' AND granted"
                                  " AND pid <> pg_backend_pid()")}),
                              QStringLiteral("1\n"), 10000);
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("Стенд", "true -U eeprom:w:{board:LN2:LN2-######}:m");
    QString error;
    const std::unique_ptr<Journal> journal = Journal::open(*parseJournalTarget(server.uri(), &error), &error);
    QVERIFY2(journal, qPrintable(error));
    MainWindow form;
    form.setJournal(journal.get());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    DialogCloser closer;
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    programButton(form)->click();
    QVERIFY(form.cycle().isRunning());
    QCOMPARE(progressBar(form)->maximum(), 0); // pulsing
    QTest::qWait(500);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks))); // the window was free
    QTRY_VERIFY_WITH_TIMEOUT(!closer.seen.isEmpty(), 20000);
    QCOMPARE(closer.seen.last().text, QStringLiteral("Готово"));
    QVERIFY(progressBar(form)->maximum() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(heard(form).startsWith(QStringLiteral("№ LN2-001066")), 20000);
    if (holder.state() != QProcess::NotRunning)
        QVERIFY(holder.waitForFinished(10000));
    form.closeForGood();
}

void TestJournalDayCount::statusBarLine_data()
{
    QTest::addColumn<JournalState>("state");
    QTest::addColumn<std::optional<DayCount>>("count");
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("line");

    JournalState on;
    on.checked = true;
    // Copies the checked state and adds a fault and two waiting records, which gives the note «нет
    // связи, не записано 2».
    JournalState waiting = on;
    waiting.fault.cause = JournalFault::Cause::Unreachable;
    waiting.spool.waiting = 2;
    const std::optional<DayCount> none;
    const QString noBoard;
    QTest::newRow("not counted yet") << on << none << noBoard << "Журнал: вкл.";
    // With a count and no fault, the note that the journal is on gives way to the count.
    QTest::newRow("all written: the count alone")
        << on << std::optional<DayCount>(DayCount{41, 2}) << noBoard << "Готово: 41 · Ошибок: 2";
    QTest::newRow("nothing yet today") << on << std::optional<DayCount>(DayCount{}) << noBoard << "Готово: 0 · Ошибок: 0";
    QTest::newRow("before the journal is tried")
        << JournalState() << std::optional<DayCount>(DayCount{1, 0}) << noBoard
        << "Журнал: подключение… — Готово: 1 · Ошибок: 0";
    QTest::newRow("records waiting: the note first")
        << waiting << std::optional<DayCount>(DayCount{41, 2}) << noBoard
        << "Журнал: нет связи, не записано 2 — Готово: 41 · Ошибок: 2";
    QTest::newRow("a board number before all")
        << on << std::optional<DayCount>(DayCount{41, 2}) << QStringLiteral("LN2-001066")
        << "№ LN2-001066 · Готово: 41 · Ошибок: 2";
    // Fixes the full order: the board number, the journal's note, then the count, with a dot after
    // the number and a dash before the count.
    QTest::newRow("a board number, records waiting")
        << waiting << std::optional<DayCount>(DayCount{41, 2}) << QStringLiteral("1066")
        << "№ 1066 · Журнал: нет связи, не записано 2 — Готово: 41 · Ошибок: 2";
}

void TestJournalDayCount::statusBarLine()
{
    QFETCH(JournalState, state);
    QFETCH(std::optional<DayCount>, count);
    QFETCH(QString, board);
    QTEST(journalLine(state, count, board), "line");
}

// The class is declared in a .cpp file, so its moc output has to be included here for Q_OBJECT to
// link.
QTEST_MAIN(TestJournalDayCount)
#include "tst_journal_day_count.moc"
