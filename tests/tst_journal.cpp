#include "cycle_window.h"
#include "firmware.h"
#include "journal.h"
#include "journal_database.h"
#include "report/journal_report.h"
#include "postgres_connection.h"
#include "programming_cycle.h"
#include "spool.h"
#include "journal_bench.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvelt;
using namespace journal_bench;

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void readsTheFirmware_data();
    void readsTheFirmware();
    void refusesBadTargets_data();
    void refusesBadTargets();
    void connectsAsTheUriSays_data();
    void connectsAsTheUriSays();
    void keepsEveryPress();
    void twoBenchesLoseNothing();
    void killedLosesNothingShown();
    void waitsForPostgresAndWritesOnce();
    void writesABatchOnce_data();
    void writesABatchOnce();
    void readsTheSpoolInBoundedPieces_data();
    void readsTheSpoolInBoundedPieces();
    void tellsARecordTheSpoolCannotRead();
    void keepsItsTablesInTheRolesSchema();
    void benchesMigrateAnEmptyDatabaseAtOnce();
    void writesWithTheGrantsOfABenchRole();
    void connectsAsLibpqWould_data();
    void connectsAsLibpqWould();
    void cleanupTestCase();
};

void TestJournal::readsTheFirmware_data()
{
    // Which operations' files count as firmware, and what is read of each;
    // how a command line's -U operations are found, tst_command_words checks.
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<QStringList>("expected"); // memory|op|file|size|sha or error

    const QByteArray blink = ":00000001FF\n";
    const QString blinkSha = sha256Of(blink);
    const QString one = QStringLiteral("flash|w|blink.hex|12|") + blinkSha;
    QTest::newRow("write") << QByteArray("avrdude -c usbasp -p m8 -U flash:w:blink.hex:i") << QStringList{one};
    QTest::newRow("verify") << QByteArray("avrdude -U flash:v:blink.hex:i")
                            << QStringList{QStringLiteral("flash|v|blink.hex|12|") + blinkSha};
    QTest::newRow("short form, no format") << QByteArray("avrdude -U blink.hex") << QStringList{one};
    QTest::newRow("a read and an immediate value are no firmware")
        << QByteArray("avrdude -U lfuse:r:fuse.txt:h -U lfuse:w:0xe1:m -U flash:w:blink.hex:i") << QStringList{one};
    QTest::newRow("a missing file")
        << QByteArray("avrdude -U flash:w:gone.hex:i")
        << QStringList{QStringLiteral("flash|w|gone.hex|-1|error: No such file or directory")};
    QTest::newRow("a folder") << QByteArray("avrdude -U eeprom:w:fw")
                              << QStringList{QStringLiteral("eeprom|w|fw|-1|error: is a folder")};
}

void TestJournal::readsTheFirmware()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(QStringList, expected);
    ScratchFolder folder;
    folder.write(QStringLiteral("blink.hex"), ":00000001FF\n");
    QVERIFY(QDir().mkpath(QStringLiteral("fw")));
    QStringList found;
    for (const FirmwareFile &file : readFirmware(commandLine, folder.path())) {
        QVERIFY(QDir::isAbsolutePath(file.path));
        const QString relative = QDir(folder.path()).relativeFilePath(file.path);
        found << QStringList{file.memory, file.operation, relative, QString::number(file.size),
                             file.error.isEmpty() ? file.sha256 : QStringLiteral("error: ") + file.error}
                     .join(u'|');
    }
    QCOMPARE(found, expected);
}

void TestJournal::refusesBadTargets_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");

    QTest::newRow("a folder") << "folder" << "is a folder";
    QTest::newRow("not an SQLite file") << "notes.txt" << "is not an SQLite database";
    QTest::newRow("a newer journal") << "newer.sqlite" << "the journal is of a newer Morvelt";
    QTest::newRow("an unknown scheme") << "mysql://bench:secret@db/line" << "mysql:// is not a journal";
    QTest::newRow("a port that is no number") << "postgresql://bench:secret@db:port/line"
                                              << "the PostgreSQL URI is of a bad form";
    QTest::newRow("port 0") << "postgresql://bench:secret@db:0/line" << "its port is not a number";
    QTest::newRow("two databases") << "postgresql://bench:secret@db/line/two" << "more than one database";
    QTest::newRow("no host") << "postgresql://bench:secret@/line" << "names no host";
    QTest::newRow("a parameter not understood") << "postgresql://bench:secret@db/line?colour=red"
                                                << "not understood (colour)";
    QTest::newRow("a parameter without a value") << "postgresql://bench:secret@db/line?sslmode"
                                                 << "not understood (sslmode)";
    QTest::newRow("a parameter given twice") << "postgresql://bench@db/line?password=secret&password=secret"
                                             << "it gives password twice";
    QTest::newRow("a database in the path and as dbname") << "postgresql://bench:secret@db/line?dbname=other"
                                                         << "it gives the database twice";
    QTest::newRow("an encoded dbname beside the path") << "postgresql://bench:secret@db/line?db%6Eame=other"
                                                       << "it gives the database twice";
    QTest::newRow("an encoding of its own") << "postgresql://bench:secret@db/line?client_encoding=LATIN1"
                                            << "client_encoding is not taken";
    QTest::newRow("a replication connection") << "postgresql://bench:secret@db/line?replication=database"
                                              << "replication is not taken";
    QTest::newRow("a ';' the driver cannot carry") << "postgresql://bench:secret@db/line?application_name=a%3Bb"
                                                   << "the value of application_name holds a ';'";
    QTest::newRow("a NUL") << "postgresql://bench:secret@db/line?sslkey=a%00b" << "the value of sslkey holds a NUL";
    QTest::newRow("a port parameter that is no number") << "postgresql://bench:secret@db/line?port=5432x"
                                                        << "its port is not a number";
}

void TestJournal::refusesBadTargets()
{
    QFETCH(QString, target);
    QFETCH(QString, error);
    JournalScratch scratch;
    QVERIFY(QDir().mkpath(QStringLiteral("folder")));
    scratch.folder.write(QStringLiteral("notes.txt"), "shift notes\n");
    {
        // A journal whose tables are of a version to come.
        QString ignored;
        JournalTarget newer;
        newer.path = scratch.folder.file(QStringLiteral("newer.sqlite"));
        QSqlDatabase db = openJournalDatabase(newer, QStringLiteral("newer"), 1000, &ignored);
        QVERIFY(prepareJournal(db, &ignored));
        QSqlQuery(db).exec(QStringLiteral("UPDATE morvelt_journal SET value = '99' WHERE name = 'schema_version'"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("newer"));

    QString why;
    const std::optional<JournalTarget> parsed = parseJournalTarget(target, &why);
    if (parsed)
        QVERIFY(!Journal::open(*parsed, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
    QVERIFY2(!why.contains(QStringLiteral("secret")), qPrintable(why));
}

void TestJournal::connectsAsTheUriSays_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("options"); // among the libpq options

    // Bounds for a slow link where the URI sets none.
    const QStringList bounds{QStringLiteral("connect_timeout=10"), QStringLiteral("tcp_user_timeout=10000"),
                             QStringLiteral("keepalives_count=3"),
                             QStringLiteral("options='-c statement_timeout=30000 -c lock_timeout=3000"
                                            " -c idle_in_transaction_session_timeout=5000'")};
    QTest::newRow("all in the URI") << "postgresql://bench:secret@db.local:5433/line" << 1000 << "db.local" << 5433
                                    << "bench" << "secret" << "line" << bounds;
    QTest::newRow("a local socket") << "postgresql://bench@/line?host=/run/postgresql" << 1000 << "/run/postgresql"
                                    << -1 << "bench" << "" << "line" << bounds;
    QTest::newRow("parameters before the URI's parts")
        << "postgresql://other:x@db?host=db2&user=bench&password=p%26w&dbname=line" << 1000 << "db2" << -1
        << "bench" << "p&w" << "line" << QStringList();
    QTest::newRow("dbname behind an empty path") << "postgresql://db/?dbname=line" << 1000 << "db" << -1 << ""
                                                 << "" << "line" << QStringList();
    QTest::newRow("the URI's port before the parameter")
        << "postgresql://db:5433/line?port=5999" << 1000 << "db" << 5433 << "" << "" << "line" << QStringList();
    QTest::newRow("the port parameter") << "postgresql://db/line?port=5999" << 1000 << "db" << 5999 << "" << ""
                                        << "line" << QStringList();
    QTest::newRow("percent-encoded") << "postgresql://b%40nch:p%3Aw@db/line" << 1000 << "db" << -1 << "b@nch"
                                     << "p:w" << "line" << QStringList();
    QTest::newRow("a longer wait") << "postgresql://db/line" << 60000 << "db" << -1 << "" << "" << "line"
                                   << QStringList{QStringLiteral("connect_timeout=60"),
                                                  QStringLiteral("options='-c statement_timeout=60000 -c lock_timeout=3000"
                                                                 " -c idle_in_transaction_session_timeout=5000'")};
    QTest::newRow("sslmode") << "postgresql://db/line?sslmode=verify-full" << 1000 << "db" << -1 << "" << ""
                             << "line" << QStringList{QStringLiteral("sslmode=verify-full")};
    QTest::newRow("a value with a blank") << "postgresql://db/line?application_name=Bench%20one" << 1000 << "db"
                                          << -1 << "" << "" << "line"
                                          << QStringList{QStringLiteral("application_name='Bench one'")};
    QTest::newRow("a quote and a backslash")
        << "postgresql://db/line?application_name=it's%5Cbench" << 1000 << "db" << -1 << "" << "" << "line"
        << QStringList{QStringLiteral("application_name='it\\'s\\\\bench'")};
    QTest::newRow("an empty value") << "postgresql://db/line?application_name=" << 1000 << "db" << -1 << "" << ""
                                    << "line" << QStringList{QStringLiteral("application_name=''")};
    QTest::newRow("a blank as it stands") << "postgresql://db/line?application_name=Line 2" << 1000 << "db" << -1
                                          << "" << "" << "line"
                                          << QStringList{QStringLiteral("application_name='Line 2'")};
    QTest::newRow("a plus sign is no blank") << "postgresql://db/line?application_name=Line+2" << 1000 << "db" << -1
                                             << "" << "" << "line"
                                             << QStringList{QStringLiteral("application_name=Line+2")};
    QTest::newRow("the certificates") << "postgresql://db/line?sslmode=verify-full&sslrootcert=/etc/line/ca.crt"
                                         "&sslcert=/etc/line/bench%201.crt&sslkey=/etc/line/bench.key"
                                      << 1000 << "db" << -1 << "" << "" << "line"
                                      << QStringList{QStringLiteral("sslmode=verify-full"),
                                                     QStringLiteral("sslrootcert=/etc/line/ca.crt"),
                                                     QStringLiteral("sslcert='/etc/line/bench 1.crt'"),
                                                     QStringLiteral("sslkey=/etc/line/bench.key")};
    QTest::newRow("the URI's own time-out, no other")
        << "postgresql://db/line?connect_timeout=30&keepalives_idle=60" << 1000 << "db" << -1 << "" << "" << "line"
        << QStringList{QStringLiteral("connect_timeout=30"), QStringLiteral("keepalives_idle=60"),
                       QStringLiteral("keepalives_interval=2")};
    QTest::newRow("a service names the rest") << "postgresql://?service=line%202" << 1000 << "" << -1 << "" << ""
                                              << "" << QStringList{QStringLiteral("service='line 2'")};
    QTest::newRow("the server's options after the bound")
        << "postgresql://db/line?options=-c%20search_path%3Dline" << 1000 << "db" << -1 << "" << "" << "line"
        << QStringList{QStringLiteral("options='-c statement_timeout=30000 -c lock_timeout=3000"
                                      " -c idle_in_transaction_session_timeout=5000 -c search_path=line'")};
    QTest::newRow("the password file and no password")
        << "postgresql://bench@db/line?passfile=/etc/line/pgpass" << 1000 << "db" << -1 << "bench" << "" << "line"
        << QStringList{QStringLiteral("passfile=/etc/line/pgpass")};
}

void TestJournal::connectsAsTheUriSays()
{
    QFETCH(QString, uri);
    QFETCH(int, waitMs);
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(uri, &error);
    QVERIFY2(target, qPrintable(error));
    const PostgresConnection connection = postgresConnection(*target, waitMs);
    QTEST(connection.host, "host");
    QTEST(connection.port, "port");
    QTEST(connection.user, "user");
    QTEST(connection.password, "password");
    QTEST(connection.database, "database");
    QFETCH(QStringList, options);
    const QStringList given = connection.options.split(u';');
    for (const QString &option : std::as_const(options))
        QVERIFY2(given.contains(option), qPrintable(connection.options));
}

void TestJournal::keepsEveryPress()
{
    JournalScratch scratch;
    scratch.folder.write(QStringLiteral("blink.hex"), ":00000001FF\n");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    QString error;

    scratch.folder.writeLaunchFile("Стенд", "true -U flash:w:blink.hex:i");
    CHECKED(press(bench.cycle));
    scratch.folder.writeLaunchFile("Стенд", child("exit3.sh"));
    CHECKED(press(bench.cycle));
    QVERIFY(QFile::remove(QStringLiteral("avrdude.conf")));
    CHECKED(press(bench.cycle));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QCOMPARE(pendingAfter(bench.journal->finish(1000)), 0);

    QFile file(scratch.journal());
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const QString folder = QDir::currentPath();
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT folder, title, command_line, firmware_sha256, outcome,"
                                                    " run_end, exit_code, launch_file_error FROM presses ORDER BY started_ms")),
             (QStringList{folder + QStringLiteral("|Стенд|true -U flash:w:blink.hex:i|") + sha256Of(":00000001FF\n")
                              + QStringLiteral("|Готово|exited|0|"),
                          folder + QStringLiteral("|Стенд|") + QString::fromUtf8(child("exit3.sh"))
                              + QStringLiteral("||Ошибка.|exited|3|"),
                          folder + QStringLiteral("||||File not found||0|File not found")}));
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT path, size FROM firmware")),
             QStringList{folder + QStringLiteral("/blink.hex|12")});

    // The transcript comes back exactly as the box showed it.
    const QStringList ids = rows(scratch.journal(), QStringLiteral("SELECT id FROM presses ORDER BY started_ms"));
    QByteArray transcript;
    QVERIFY2(journalTranscript(*bench.target, ids.at(1), &transcript, &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(transcript), bench.window.transcripts.at(1));

    // The report, per folder and firmware; the CSV, a row per press.
    QByteArray report;
    QVERIFY2(journalReport(*bench.target, {}, false, &report, &error), qPrintable(error));
    // Each group with its bench and times (tst_journal_reading has them
    // exactly), in the order of its first press.
    const QString text = QString::fromUtf8(report);
    const qsizetype none = text.indexOf(folder + QStringLiteral("\n  firmware SHA-256 (none)\n  bench "));
    const qsizetype firmware = text.indexOf(folder + QStringLiteral("\n  firmware SHA-256 ") + sha256Of(":00000001FF\n"));
    QVERIFY2(none >= 0 && firmware >= 0, qPrintable(text));
    // A launch file that could not be read: refused, nothing ran.
    QVERIFY2(text.indexOf(QStringLiteral("         1  presses\n         0  Готово\n         1  Ошибка.\n"
                                         "         1  refused, nothing ran\n         1    File not found\n"
                                         "         1  boards, in 1 attempts\n"
                                         "         0  «Готово» at the first attempt: first-pass yield 0.0 %\n"
                                         "         0  «Готово» at the last: final yield 0.0 %\n\n"),
                          none) > none,
             qPrintable(text));
    QVERIFY2(text.indexOf(QStringLiteral("         1  presses\n         1  Готово\n         1  boards, in 1 attempts\n"
                                         "         1  «Готово» at the first attempt: first-pass yield 100.0 %\n"
                                         "         1  «Готово» at the last: final yield 100.0 %\n\n"),
                          firmware) > firmware,
             qPrintable(text));
    QByteArray csv;
    QVERIFY2(journalReport(*bench.target, QDate::currentDate().addDays(1), true, &csv, &error), qPrintable(error));
    QCOMPARE(csv, journalCsvColumns().join(u',').toUtf8() + "\r\n");
    QVERIFY2(journalReport(*bench.target, {}, true, &csv, &error), qPrintable(error));
    const QList<QByteArray> lines = csv.split('\n');
    QCOMPARE(lines.size(), 5); // header, three rows, and the end
    QVERIFY(lines.at(0).startsWith("id,started,ended,duration_ms,host,user,folder,title,command_line,firmware_path,"
                                   "firmware_sha256,outcome"));
    QVERIFY2(lines.at(1).startsWith(ids.at(0).toUtf8() + ','), lines.at(1).constData());
    QVERIFY(lines.at(1).contains(",Готово,exited,0,"));
}

void TestJournal::twoBenchesLoseNothing()
{
    // Two benches of one PC, each its own process, write one journal.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    QProcess first, second;
    CHECKED(startChild(first, scratch.journal(), 40));
    CHECKED(startChild(second, scratch.journal(), 40));
    for (QProcess *child : {&first, &second}) {
        QVERIFY(child->waitForFinished(120000));
        QCOMPARE(child->exitCode(), 0);
        QVERIFY(child->readAllStandardOutput().endsWith("waiting 0\n"));
    }
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT count(*) FROM presses")), QStringList{QStringLiteral("80")});
    QCOMPARE(rows(scratch.journal(), QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
}

void TestJournal::killedLosesNothingShown()
{
    // Killed outright at random points of a run of quick presses: every
    // press whose message showed is on record once the next start has
    // written what waited; the file is whole.
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    int shown = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess child;
        CHECKED(startChild(child, scratch.journal(), 100000));
        QTest::qWait(QRandomGenerator::global()->bounded(100, 600));
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        shown += int(child.readAllStandardOutput().count("shown\n"));
    }
    QVERIFY(shown > 0);
    QProcess next;
    CHECKED(startChild(next, scratch.journal(), 0));
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.readAllStandardOutput(), QByteArray("waiting 0\n"));
    const int kept = rows(scratch.journal(), QStringLiteral("SELECT count(*) FROM presses")).value(0).toInt();
    qInfo("%d presses shown, %d on record", shown, kept);
    QVERIFY2(kept >= shown, qPrintable(QStringLiteral("%1 shown, %2 kept").arg(shown).arg(kept)));
    QCOMPARE(rows(scratch.journal(), QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
}

void TestJournal::waitsForPostgresAndWritesOnce()
{
    PostgresServer server;
    CHECKED(server.start());
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    // A libpq option with a blank in its value, which must reach libpq quoted.
    CHECKED(bench.open(server.uri() + QStringLiteral("&application_name=Bench%20one")));
    QString error;

    for (int i = 0; i < 5; ++i)
        CHECKED(press(bench.cycle));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);

    // The server goes away mid-shift: the presses go on, the records wait.
    server.stop();
        for (int i = 0; i < 5; ++i)
        CHECKED(press(bench.cycle));
    QCOMPARE(bench.window.messageTexts().count(QStringLiteral("Готово")), 10);
    QTRY_VERIFY_WITH_TIMEOUT(pending(*bench.journal) == 5, 20000);

    // It comes back: every record arrives once, in order, with its time.
    CHECKED(server.up());
    QCOMPARE(pendingAfter(bench.journal->finish(30000)), 0);
    QByteArray csv;
    QVERIFY2(journalReport(*bench.target, {}, true, &csv, &error), qPrintable(error));
    const QList<QByteArray> lines = csv.trimmed().split('\n');
    QCOMPARE(lines.size(), 11);
    QByteArray report;
    QVERIFY2(journalReport(*bench.target, {}, false, &report, &error), qPrintable(error));
    QVERIFY2(report.contains("        10  presses\n        10  Готово\n"), report.constData());
}

void TestJournal::writesABatchOnce_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestJournal::writesABatchOnce()
{
    // More records than one statement takes; some of them written before,
    // as after a crash between the journal's commit and the spool's.
    QFETCH(bool, postgres);
    PostgresServer server;
    if (postgres)
        CHECKED(server.start());
    JournalScratch scratch;
    const QString where = postgres ? server.uri() : scratch.journal();
    CHECKED(makeJournalTables(where));
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(where, &error);
    QVERIFY2(target, qPrintable(error));
    QList<PressRecord> records;
    for (int i = 0; i < 70; ++i) {
        PressRecord record;
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.startedMs = 1765800000000 + i;
        record.endedMs = record.startedMs + 10;
        record.folder = QStringLiteral("/line");
        record.commandLine = QStringLiteral("avrdude\u0000 %1").arg(i);
        record.messages = {{QStringLiteral("error"), QStringLiteral("Ошибка %1").arg(i), QStringLiteral("line")},
                           {QStringLiteral("information"), QStringLiteral("Готово")}};
        if (i % 2)
            record.firmware = {{QStringLiteral("flash"), QStringLiteral("w"), QStringLiteral("/line/a.hex"), 10,
                                QString(64, u'a'), {}}};
        if (i % 7 == 0)
            record.board = {QStringLiteral("LN2"), 1000 + i, QStringLiteral("LN2-%1").arg(1000 + i)};
        // Texts that a statement must quote and escape, each sign of them.
        if (i == 5)
            record.title = QStringLiteral("Плата \"LN2\" \\x41 \t\r\n\u0001\u001f \U0001F600 '; --");
        // Transcripts that hardly compress, more than one statement holds.
        if (i >= 1 && i <= 3) {
            QByteArray noise(1 << 20, Qt::Uninitialized);
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
            record.transcript = QString::fromLatin1(noise.toHex());
        }
        records << record;
    }
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = openJournalDatabase(*target, name, 2000, &error);
        QVERIFY2(db.isOpen(), qPrintable(error));
        for (int i = 0; i < 70; i += 10)
            QVERIFY2(writePress(db, records.at(i), &error), qPrintable(error));
        QVERIFY2(writePresses(db, records, &error), qPrintable(error));
        QVERIFY2(writePresses(db, records.mid(30, 5), &error), qPrintable(error));
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT (SELECT count(*) FROM presses), (SELECT count(*) FROM messages),"
                                          " (SELECT count(*) FROM firmware),"
                                          " (SELECT count(*) FROM presses WHERE board_number IS NOT NULL),"
                                          " (SELECT min(command_line) FROM presses)")));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 70);
        QCOMPARE(query.value(1).toInt(), 140);
        QCOMPARE(query.value(2).toInt(), 35);
        QCOMPARE(query.value(3).toInt(), 10);
        QCOMPARE(query.value(4).toString(), QStringLiteral("avrdude\u2400 0"));
        QVERIFY(query.exec(QStringLiteral("SELECT transcript_zlib FROM presses WHERE id = '%1'").arg(records.at(2).id)));
        QVERIFY(query.next());
        QVERIFY(uncompressedTranscript(query.value(0).toByteArray()) == records.at(2).transcript);
        QVERIFY(query.exec(QStringLiteral("SELECT title FROM presses WHERE id = '%1'").arg(records.at(5).id)));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), records.at(5).title);
    }
    QSqlDatabase::removeDatabase(name);
}

void TestJournal::readsTheSpoolInBoundedPieces_data()
{
    // Three records of 1 MiB transcripts and two small ones wait: the
    // writer takes a piece of at most so many records, and no more once it
    // holds so many bytes.
    QTest::addColumn<int>("records");
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<int>("expected");
    QTest::newRow("all") << 1000 << qsizetype(64 << 20) << 5;
    QTest::newRow("by count") << 2 << qsizetype(64 << 20) << 2;
    QTest::newRow("the bytes run out in the second") << 1000 << qsizetype(3 << 19) << 2;
    QTest::newRow("one, however large") << 1000 << qsizetype(1) << 1;
}

void TestJournal::readsTheSpoolInBoundedPieces()
{
    QFETCH(int, records);
    QFETCH(qsizetype, bytes);
    QFETCH(int, expected);
    JournalScratch scratch;
    QString error;
    Spool spool;
    QVERIFY2(spool.open(scratch.folder.path() + QStringLiteral("/spool.sqlite"), QStringLiteral("test-spool"), &error),
             qPrintable(error));
    QList<QString> ids;
    for (int i = 0; i < 5; ++i) {
        PressRecord record;
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        record.startedMs = 1765800000000 + i;
        if (i < 3)
            record.transcript = QString(1 << 20, u'x');
        QVERIFY2(spool.add(record, &error), qPrintable(error));
        ids << record.id;
    }
    const QList<Spool::Entry> piece = spool.oldest(records, bytes, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(piece.size(), expected);
    for (qsizetype i = 0; i < piece.size(); ++i)
        QCOMPARE(piece.at(i).record.id, ids.at(i));
    QCOMPARE(piece.first().record.transcript.size(), 1 << 20);
}

void TestJournal::tellsARecordTheSpoolCannotRead()
{
    // The second of three records is damaged on the disk: the first comes
    // back with the error, never as if it were all there is.
    JournalScratch scratch;
    const QString path = scratch.folder.path() + QStringLiteral("/spool.sqlite");
    QString error;
    {
        Spool spool;
        QVERIFY2(spool.open(path, QStringLiteral("test-spool"), &error), qPrintable(error));
        for (const char16_t fill : {u'x', u'y', u'z'}) {
            PressRecord record;
            record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            record.transcript = QString(64 * 1024, QChar(fill));
            QVERIFY2(spool.add(record, &error), qPrintable(error));
        }
    }
    // Out of the write-ahead log, into the file.
    QVERIFY(checkpoint(path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The next-page link of an overflow page in the middle of the second
    // record's text.
    const qsizetype page = 4096;
    const QByteArray run(page - 8, 'y');
    const qsizetype inText = bytes.indexOf(run, bytes.indexOf(run) + 3 * page);
    QVERIFY(inText > page);
    const qsizetype start = inText - inText % page;
    for (qsizetype i = 0; i < 4; ++i)
        bytes[start + i] = char(0xff);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    Spool spool;
    QVERIFY2(spool.open(path, QStringLiteral("test-spool"), &error), qPrintable(error));
    const QList<Spool::Entry> piece = spool.oldest(1000, 64 << 20, &error);
    QVERIFY2(!error.isEmpty(), qPrintable(QString::number(piece.size())));
    QVERIFY(piece.size() < 3);
}

namespace {

// One PostgreSQL server for the tests below, started by the first of them
// that needs it; the password file, the service file and the roles that
// they try.
std::unique_ptr<PostgresServer> lineServer;
std::unique_ptr<QTemporaryDir> lineFiles;

// The password of a role that the server asks for one: a blank and a quote
// in it, as a password may have.
const QString KeeperPassword = QStringLiteral("it's a secret");

// Runs statements as the server's superuser, in `database`.
void asSuperuser(const QStringList &statements, const QString &database = QStringLiteral("line"))
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(lineServer->data());
        db.setUserName(QStringLiteral("bench"));
        db.setDatabaseName(database);
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(statement + u' ' + query.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

// Opens the journal database as Morvelt does and answers `statement` with
// its first value, or with "refused: " and why.
QString answer(const QString &uri, const QString &statement)
{
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(uri, &error);
    if (!target)
        return QStringLiteral("refused: ") + error;
    const QString name = QUuid::createUuid().toString();
    QString value;
    {
        QSqlDatabase db = openJournalDatabase(*target, name, 2000, &error);
        QSqlQuery query(db);
        if (!db.isOpen())
            value = QStringLiteral("refused: ") + error;
        else if (!query.exec(statement) || !query.next())
            value = QStringLiteral("refused: ") + query.lastError().text();
        else
            value = query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

void startLineServer()
{
    if (lineServer)
        return;
    auto server = std::make_unique<PostgresServer>();
    CHECKED(server->start());
    lineServer = std::move(server);
    lineFiles = std::make_unique<QTemporaryDir>();
    QVERIFY(lineFiles->isValid());
    CHECKED(asSuperuser({QStringLiteral("CREATE ROLE keeper LOGIN PASSWORD 'it''s a secret'")}));
    // keeper gives a password (SCRAM); everyone else is let in.
    QFile hba(lineServer->data() + QStringLiteral("/pg_hba.conf"));
    QVERIFY(hba.open(QIODevice::ReadOnly));
    const QByteArray rules = "local all keeper scram-sha-256\n" + hba.readAll();
    hba.close();
    QVERIFY(hba.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(hba.write(rules), rules.size());
    hba.close();
    CHECKED(asSuperuser({QStringLiteral("SELECT pg_reload_conf()")}));
    const QString noPassword = QStringLiteral("postgresql://keeper@/line?host=") + lineServer->data();
    QTRY_VERIFY(answer(noPassword, QStringLiteral("SELECT 1")).contains(QStringLiteral("password")));

    const auto write = [](const QString &name, const QByteArray &text) {
        QFile file(lineFiles->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
        // libpq reads no password file that others may read.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    };
    CHECKED(write(QStringLiteral("pgpass"), "*:*:line:keeper:it's a secret\n"));
    CHECKED(write(QStringLiteral("pg_service.conf"),
                  "[line one]\nhost=" + QFile::encodeName(lineServer->data()) + "\ndbname=line\nuser=keeper\n"));
}

// Sets environment variables for its life.
class Environment
{
public:
    explicit Environment(const QStringList &settings)
    {
        for (const QString &setting : settings) {
            const QByteArray name = setting.section(u'=', 0, 0).toUtf8();
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, setting.section(u'=', 1).toUtf8());
        }
    }
    ~Environment()
    {
        for (const auto &[name, value, set] : m_saved)
            set ? qputenv(name, value) : qunsetenv(name);
    }

private:
    QList<std::tuple<QByteArray, QByteArray, bool>> m_saved;
};

} // namespace

void TestJournal::keepsItsTablesInTheRolesSchema()
{
    // A role with a schema of its own, first on its search_path, where
    // PostgreSQL 15 lets no one but the owner make tables in public: the
    // first start makes the journal there, and every later one finds it.
    CHECKED(startLineServer());
    CHECKED(asSuperuser({QStringLiteral("CREATE ROLE line2 LOGIN"),
                         QStringLiteral("CREATE SCHEMA line2 AUTHORIZATION line2")}));
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    const QString uri = QStringLiteral("postgresql://line2@/line?host=") + lineServer->data();
    for (int start = 1; start <= 3; ++start) {
        JournaledBench bench;
        CHECKED(bench.open(uri));
        CHECKED(press(bench.cycle));
        QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    }
    QCOMPARE(answer(uri, QStringLiteral("SELECT count(*) FROM line2.presses")), QStringLiteral("3"));
    QCOMPARE(answer(uri, QStringLiteral("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")),
             QStringLiteral("0"));
}

void TestJournal::benchesMigrateAnEmptyDatabaseAtOnce()
{
    // Benches started together on an empty database: one makes the tables,
    // the others wait for it and find them made; none is refused.
    CHECKED(startLineServer());
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    for (int round = 0; round < 6; ++round) {
        const QString database = QStringLiteral("together%1").arg(round);
        CHECKED(asSuperuser({QStringLiteral("CREATE DATABASE ") + database}));
        const QString uri = QStringLiteral("postgresql://bench@/%1?host=%2").arg(database, lineServer->data());
        QProcess benches[3];
        for (QProcess &bench : benches)
            CHECKED(startChild(bench, uri, 1));
        for (QProcess &bench : benches) {
            QVERIFY(bench.waitForFinished(60000));
            QVERIFY2(bench.exitCode() == 0, bench.readAllStandardError().constData());
        }
        QCOMPARE(answer(uri, QStringLiteral("SELECT count(*) FROM presses")), QStringLiteral("3"));
    }
}

void TestJournal::writesWithTheGrantsOfABenchRole()
{
    // The set-up that the README gives a line: an owner's schema, whose
    // tables the owner's first start makes, and benches that may only add
    // records and read them.
    CHECKED(startLineServer());
    CHECKED(asSuperuser({QStringLiteral("CREATE ROLE line_owner LOGIN"),
                         QStringLiteral("CREATE SCHEMA shop AUTHORIZATION line_owner"),
                         QStringLiteral("CREATE ROLE bench3 LOGIN"),
                         QStringLiteral("ALTER ROLE bench3 SET search_path = shop"),
                         QStringLiteral("GRANT USAGE ON SCHEMA shop TO bench3"),
                         QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE line_owner IN SCHEMA shop"
                                        " GRANT SELECT, INSERT ON TABLES TO bench3"),
                         QStringLiteral("ALTER ROLE line_owner SET search_path = shop")}));
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    const QString socket = QStringLiteral("@/line?host=") + lineServer->data();
    CHECKED(makeJournalTables(QStringLiteral("postgresql://line_owner") + socket));
    JournaledBench bench;
    CHECKED(bench.open(QStringLiteral("postgresql://bench3") + socket));
    for (int i = 0; i < 2; ++i)
        CHECKED(press(bench.cycle));
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QByteArray report;
    QString error;
    QVERIFY2(journalReport(*bench.target, {}, false, &report, &error), qPrintable(error));
    QVERIFY2(report.contains("         2  presses\n"), report.constData());
    // Nothing more than that.
    QVERIFY(answer(QStringLiteral("postgresql://bench3") + socket, QStringLiteral("DELETE FROM presses"))
                .contains(QStringLiteral("permission denied")));
}

void TestJournal::connectsAsLibpqWould_data()
{
    // {socket} the server's socket folder, {files} a folder with a password
    // file and a service file for the role keeper.
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");

    const QString trusted = QStringLiteral("postgresql://bench@/line?host={socket}");
    const QString keeper = QStringLiteral("postgresql://keeper@/line?host={socket}");
    QTest::newRow("a blank in a value") << trusted + QStringLiteral("&application_name=Line 2") << QStringList()
                                        << "SELECT current_setting('application_name')" << "Line 2";
    QTest::newRow("sslmode") << trusted + QStringLiteral("&sslmode=prefer") << QStringList() << "SELECT 1" << "1";
    QTest::newRow("connect_timeout") << trusted + QStringLiteral("&connect_timeout=7") << QStringList()
                                     << "SELECT 1" << "1";
    QTest::newRow("a bound on every statement") << trusted << QStringList() << "SHOW statement_timeout" << "30s";
    QTest::newRow("the server's options") << trusted + QStringLiteral("&options=-c%20search_path%3Dline")
                                          << QStringList() << "SHOW search_path" << "line";
    QTest::newRow("a service file") << QStringLiteral("postgresql://?service=line%20one")
                                    << QStringList{QStringLiteral("PGSERVICEFILE={files}/pg_service.conf"),
                                                   QStringLiteral("PGPASSFILE={files}/pgpass")}
                                    << "SELECT current_user || '@' || current_database()" << "keeper@line";
    QTest::newRow("the password file of PGPASSFILE") << keeper << QStringList{QStringLiteral("PGPASSFILE={files}/pgpass")}
                                                     << "SELECT current_user" << "keeper";
    QTest::newRow("PGPASSWORD") << keeper
                                << QStringList{QStringLiteral("PGPASSWORD=it's a secret"),
                                               QStringLiteral("PGPASSFILE={files}/none")}
                                << "SELECT current_user" << "keeper";
    QTest::newRow("the password in the URI") << QStringLiteral("postgresql://keeper:it's%20a%20secret@/line?host={socket}")
                                             << QStringList{QStringLiteral("PGPASSFILE={files}/none")}
                                             << "SELECT current_user" << "keeper";
    QTest::newRow("no password anywhere") << keeper << QStringList{QStringLiteral("PGPASSFILE={files}/none")}
                                          << "SELECT current_user" << "refused: ";
}

void TestJournal::connectsAsLibpqWould()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, environment);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    CHECKED(startLineServer());
    for (QString &setting : environment)
        setting.replace(QStringLiteral("{files}"), lineFiles->path());
    const Environment set(environment);
    const QString answered = answer(uri.replace(QStringLiteral("{socket}"), lineServer->data()), statement);
    QVERIFY2(expected.endsWith(u' ') ? answered.startsWith(expected) : answered == expected, qPrintable(answered));
    QVERIFY2(!answered.contains(KeeperPassword), qPrintable(answered));
}

void TestJournal::cleanupTestCase()
{
    lineServer.reset();
    lineFiles.reset();
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
