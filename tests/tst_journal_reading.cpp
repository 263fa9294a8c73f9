// Reading the journal back with the real morvelt: a damaged journal fails
// whole, a journal that cannot be written is read without a write, a
// terminal gets no control character, a spreadsheet no formula, and no
// message a password; the journal's folders are its owner's alone.
#include "journal.h"
#include "journal_records.h"
#include "spool.h"
#include "journal_database.h"
#include "report/journal_report.h"
#include "report/line_statements.h"
#include "report/report_yields.h"
#include "journal_target.h"
#include "private_paths.h"
#include "scoped_connection.h"
#include "report/terminal_text.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvelt;

namespace {

const QByteArray Escapes = "\x1b]0;renamed\x07\x1b[2J\x1b[H";

PressRecord pressRecord(int i)
{
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = 1'800'000'000'000 + i * 1000;
    record.endedMs = record.startedMs + 700;
    record.host = QStringLiteral("bench-1");
    record.user = QStringLiteral("operator");
    record.folder = QStringLiteral("/srv/firmware/atmega8");
    record.title = QStringLiteral("Стенд %1").arg(i);
    record.commandLine = QStringLiteral("avrdude -c usbasp -p m8 -U flash:w:blink.hex:i");
    record.messages = {{QStringLiteral("information"), QStringLiteral("Готово")}};
    record.runEnd = QStringLiteral("exited");
    record.transcript = QStringLiteral("avrdude: %1 bytes of flash written\n").arg(i).repeated(20);
    record.outputBytes = record.transcript.size();
    return record;
}

// Writes the records into an SQLite journal as the writer does, and closes
// it again, so that the file alone holds them.
void writeJournal(const QString &path, const QList<PressRecord> &records)
{
    JournalTarget target;
    target.path = path;
    const ScopedConnection connection(QStringLiteral("test-writer"));
    QString error;
    QSqlDatabase db = openJournalDatabase(target, connection.name(), 2000, &error);
    QVERIFY2(db.isOpen(), qPrintable(error));
    QVERIFY2(prepareJournal(db, &error), qPrintable(error));
    for (const PressRecord &record : records)
        QVERIFY2(writePress(db, record, &error), qPrintable(error));
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// A command line word for sh.
QString shellWord(const QString &word)
{
    QString quoted = word;
    return u'\'' + quoted.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// Runs the real morvelt with `arguments`, as `user` where one is given
// (root's tests read as another), and on a terminal of its own where asked
// (script(1) gives it one and copies what it shows). No settings file of the
// machine's is read.
Run runMorvelt(const QStringList &arguments, bool terminal = false, const QString &user = {},
               const QString &folder = {}, const QStringList &variables = {})
{
    static QTemporaryDir noSettings;
    QStringList line{QStringLiteral(MORVELT_BINARY)};
    line += arguments;
    if (terminal) {
        QStringList words;
        for (const QString &word : std::as_const(line))
            words << shellWord(word);
        line = QStringList{QStringLiteral("script"), QStringLiteral("-qec"), words.join(u' '), QStringLiteral("/dev/null")};
    }
    if (!user.isEmpty())
        line = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), user, QStringLiteral("--")} + line;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), noSettings.path());
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), noSettings.path());
    environment.remove(QStringLiteral("DISPLAY"));
    for (const QString &variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    process.setProcessEnvironment(environment);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(line.first(), line.mid(1));
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestJournalReading : public QObject
{
    Q_OBJECT

private slots:
    void failsWholeOnADamagedJournal_data();
    void failsWholeOnADamagedJournal();
    void failsWholeOnAServerError_data();
    void failsWholeOnAServerError();
    void readsWithoutWriting_data();
    void readsWithoutWriting();
    void reportsAnOlderServerJournal_data();
    void reportsAnOlderServerJournal();
    void showsNoControlCharacterOnATerminal_data();
    void showsNoControlCharacterOnATerminal();
    void picturesControlCharacters_data();
    void picturesControlCharacters();
    void keepsFormulasOutOfSpreadsheets_data();
    void keepsFormulasOutOfSpreadsheets();
    void showsNoPassword_data();
    void showsNoPassword();
    void printsNoPassword_data();
    void printsNoPassword();
    void makesItsFoldersPrivate();
    void readsMoments_data();
    void readsMoments();
    void refusesAMomentSkipped();
    void reportsGroupsInTheirOrder_data();
    void reportsGroupsInTheirOrder();
    void reportsBoardRuns_data();
    void reportsBoardRuns();
    void readsManyGroupsAlike_data();
    void readsManyGroupsAlike();
    void narrowsToAFolder();
    void writesTheCsvForm();
    void readsAroundAClockChange_data();
    void readsAroundAClockChange();
    void keepsTheOrderRecorded_data();
    void keepsTheOrderRecorded();
    void countsAttemptsAndYields_data();
    void countsAttemptsAndYields();
    void countsRefusalsApart_data();
    void countsRefusalsApart();
};

void TestJournalReading::failsWholeOnADamagedJournal_data()
{
    // "pages": some pages in the middle; "index": a page of the report's
    // index; "transcript": one transcript's bytes; "none": nothing
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("arguments"); // {id}: the press with the damaged transcript
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message"); // on stderr; where it succeeds, what it prints

    QTest::newRow("report, pages") << "pages" << QStringList{QStringLiteral("--report")} << 1
                                   << "the journal is damaged";
    QTest::newRow("report, a page of what it reads") << "index" << QStringList{QStringLiteral("--report")} << 1
                                                     << "the journal is damaged";
    QTest::newRow("CSV, pages") << "pages" << QStringList{QStringLiteral("--report"), QStringLiteral("--csv")} << 1
                                << "the journal is damaged";
    QTest::newRow("check, pages") << "pages" << QStringList{QStringLiteral("--check")} << 1
                                  << "the journal is damaged";
    QTest::newRow("check, a page of the report's index") << "index" << QStringList{QStringLiteral("--check")} << 1
                                                         << "the journal is damaged";
    QTest::newRow("check, whole") << "none" << QStringList{QStringLiteral("--check")} << 0
                                  << "is whole: every page of it reads as it should; 300 presses.\n";
    QTest::newRow("transcript, its own bytes") << "transcript" << QStringList{QStringLiteral("--transcript={id}")}
                                               << 1 << "the transcript of press {id} is damaged";
}

void TestJournalReading::failsWholeOnADamagedJournal()
{
    // A reading fails on damage in what it reads, and prints nothing;
    // --check reads every page.
    QFETCH(QString, damage);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, message);
    ScratchFolder folder;
    const QString path = folder.file(QStringLiteral("journal.sqlite"));
    QList<PressRecord> records;
    for (int i = 0; i < 300; ++i)
        records << pressRecord(i);
    // One transcript that compresses to nothing smaller: its bytes are
    // found in the file as they were written.
    QString random;
    for (int i = 0; i < 4000; ++i)
        random += QString::number(QRandomGenerator::global()->generate64(), 36);
    records[150].transcript = random;
    CHECKED(writeJournal(path, records));
    qint64 indexPage = 0;
    {
        const ScopedConnection connection(QStringLiteral("test-pages"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection.name());
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'presses_report' ORDER BY pageno DESC"
                                          " LIMIT 1")));
        QVERIFY(query.next());
        indexPage = query.value(0).toLongLong();
    }

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    if (damage == u"pages") {
        // A few pages in the middle, as a failing disk leaves them.
        const qsizetype page = 4096, middle = bytes.size() / page / 2;
        QVERIFY(middle > 4);
        for (qsizetype at = (middle - 2) * page; at < (middle + 2) * page; ++at)
            bytes[at] = char(0x5a);
    } else if (damage == u"index") {
        const qsizetype page = 4096;
        for (qsizetype at = (indexPage - 1) * page + 100; at < indexPage * page; ++at)
            bytes[at] = char(0x5a);
    } else if (damage == u"transcript") {
        const QByteArray stored = compressedTranscript(random);
        const qsizetype at = bytes.indexOf(stored.mid(stored.size() / 2, 64));
        QVERIFY(at > 0);
        for (qsizetype i = 0; i < 64; ++i)
            bytes[at + i] = char(~bytes[at + i]);
    }
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();

    for (QString &argument : arguments)
        argument.replace(QStringLiteral("{id}"), records[150].id);
    message.replace(QStringLiteral("{id}"), records[150].id);
    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--journal=") + path});
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + u' ' + QString::fromUtf8(run.err)));
    if (status == 0) {
        QVERIFY2(run.out.endsWith(message.toUtf8()) && run.out.contains(path.toUtf8()), run.out.constData());
        return;
    }
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(message.toUtf8()) && run.err.contains(path.toUtf8()), run.err.constData());
}

void TestJournalReading::failsWholeOnAServerError_data()
{
    QTest::addColumn<QString>("statement"); // what makes the reading fail
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");   // on stderr

    const QString noColumn = QStringLiteral("ALTER TABLE presses RENAME COLUMN run_end TO ended");
    const QString noTable = QStringLiteral("ALTER TABLE messages RENAME TO old_messages");
    const QStringList whole{QStringLiteral("--report")};
    const QStringList days{QStringLiteral("--report"), QStringLiteral("--since=2026-12-01")};
    QTest::newRow("the presses, whole") << noColumn << whole << "column p.run_end does not exist";
    QTest::newRow("the presses, some days") << noColumn << days << "column p.run_end does not exist";
    QTest::newRow("the messages, whole") << noTable << whole << "relation \"messages\" does not exist";
    QTest::newRow("the messages, some days") << noTable << days << "relation \"messages\" does not exist";
}

void TestJournalReading::failsWholeOnAServerError()
{
    // A PostgreSQL journal's report that meets an error anywhere, on any
    // of the connections that read it, prints nothing.
    using namespace journal_records;
    QFETCH(QString, statement);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(QStringLiteral("postgresql"), scratch.folder.path());
    CHECKED();
    QList<PressRecord> records;
    for (int group = 0; group < 20; ++group)
        records << press(group, QStringLiteral("/srv/firmware/%1").arg(group), QStringLiteral("bench-1"), 1, {},
                         group % 3 != 0);
    CHECKED(writeRecords(where, records));
    QCOMPARE(sql(where, {statement}), QString());
    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 1, qPrintable(QString::number(run.status) + u' ' + QString::fromUtf8(run.err)));
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(message.toUtf8()) && run.err.contains("nothing is printed, as it could not be read whole"),
             run.err.constData());
}

void TestJournalReading::readsWithoutWriting_data()
{
    QTest::addColumn<bool>("readOnlyMedia"); // a file and folder that the reader may not write
    QTest::addColumn<bool>("older");         // tables of version 1

    QTest::newRow("a file and folder no one may write") << true << false;
    QTest::newRow("a journal of an older Morvelt") << false << true;
    QTest::newRow("both") << true << true;
}

void TestJournalReading::readsWithoutWriting()
{
    QFETCH(bool, readOnlyMedia);
    QFETCH(bool, older);
    ScratchFolder scratch;
    const QString media = scratch.file(QStringLiteral("media"));
    QVERIFY(QDir().mkpath(media));
    const QString path = media + QStringLiteral("/journal.sqlite");
    QList<PressRecord> records{pressRecord(1), pressRecord(2)};
    records[1].messages = {{QStringLiteral("error"), QStringLiteral("Ошибка верификации.")}};
    CHECKED(writeJournal(path, records));
    if (older) {
        JournalTarget target;
        target.path = path;
        const ScopedConnection connection(QStringLiteral("test-older"));
        QString error;
        QSqlDatabase db = openJournalDatabase(target, connection.name(), 2000, &error);
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("ALTER TABLE messages DROP COLUMN detail")));
        QVERIFY(query.exec(QStringLiteral("UPDATE morvelt_journal SET value = '1' WHERE name = 'schema_version'")));
    }
    // The folder is writable again at the end, so that it can be removed.
    const auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(media), 0755); });
    QString reader;
    if (readOnlyMedia) {
        // As root, who may write anything, the report is read by another.
        QVERIFY(::chmod(QFile::encodeName(scratch.path()), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(path), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(media), 0555) == 0);
        if (::geteuid() == 0)
            reader = QStringLiteral("nobody");
    }
    const QByteArray before = sha256Of(path);
    const QStringList journal{QStringLiteral("--journal=") + path};

    const Run report = runMorvelt(QStringList{QStringLiteral("--report")} + journal, false, reader);
    QVERIFY2(report.status == 0, report.err.constData());
    QVERIFY2(report.out.contains("         2  presses\n         1  Готово\n         1  Ошибка верификации.\n"),
             report.out.constData());
    const Run csv = runMorvelt(QStringList{QStringLiteral("--report"), QStringLiteral("--csv")} + journal, false, reader);
    QVERIFY2(csv.status == 0, csv.err.constData());
    QCOMPARE(csv.out.count('\n'), 3);
    const Run transcript = runMorvelt(QStringList{QStringLiteral("--transcript=") + records[0].id} + journal, false, reader);
    QVERIFY2(transcript.status == 0, transcript.err.constData());
    QCOMPARE(transcript.out, records[0].transcript.toUtf8());
    const Run byStart = runMorvelt(QStringList{QStringLiteral("--transcript=") + records[1].id.left(13)} + journal,
                                   false, reader);
    QVERIFY2(byStart.status == 0, byStart.err.constData());
    QCOMPARE(byStart.out, records[1].transcript.toUtf8());
    const Run board = runMorvelt(QStringList{QStringLiteral("--board=1066")} + journal, false, reader);
    QVERIFY2(board.status == 0 && board.out.startsWith("No press in the journal carried the board 1066"),
             board.err.constData());
    const Run series = runMorvelt(QStringList{QStringLiteral("--series")} + journal, false, reader);
    QVERIFY2(series.status == 0 && series.out.startsWith(older ? "No series: the journal's tables are of version 1" : "No series yet"), series.err.constData());
    QCOMPARE(sha256Of(path), before);
}

void TestJournalReading::reportsAnOlderServerJournal_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("the whole journal") << QStringList{QStringLiteral("--report")};
    QTest::newRow("some days") << QStringList{QStringLiteral("--report"), QStringLiteral("--since=2026-11-30")};
}

void TestJournalReading::reportsAnOlderServerJournal()
{
    // A PostgreSQL journal of tables of version 1, with no benches and no
    // board numbers, is read on one connection, the whole and some days.
    using namespace journal_records;
    QFETCH(QStringList, arguments);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(QStringLiteral("postgresql"), scratch.folder.path());
    CHECKED();
    CHECKED(writeRecords(where, {press(0), press(1, {}, QStringLiteral("bench-1"), 1, {}, false)}));
    QCOMPARE(sql(where, {QStringLiteral("ALTER TABLE messages DROP COLUMN detail"),
                         QStringLiteral("UPDATE morvelt_journal SET value = '1' WHERE name = 'schema_version'")}),
             QString());
    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.contains("  bench bench-1, user operator\n") &&
             run.out.contains("         2  presses\n         1  Готово\n         1  Ошибка верификации.\n"),
             run.out.constData());
}

void TestJournalReading::showsNoControlCharacterOnATerminal_data()
{
    QTest::addColumn<QStringList>("arguments"); // {id}: the press
    QTest::addColumn<bool>("terminal");

    const QStringList csv{QStringLiteral("--report"), QStringLiteral("--csv")};
    QTest::newRow("report, on a terminal") << QStringList{QStringLiteral("--report")} << true;
    QTest::newRow("CSV, on a terminal") << csv << true;
    QTest::newRow("transcript, on a terminal") << QStringList{QStringLiteral("--transcript={id}")} << true;
    QTest::newRow("CSV, into a pipe") << csv << false;
    QTest::newRow("transcript, into a pipe") << QStringList{QStringLiteral("--transcript={id}")} << false;
}

void TestJournalReading::showsNoControlCharacterOnATerminal()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, terminal);
    ScratchFolder scratch;
    const QString path = scratch.file(QStringLiteral("journal.sqlite"));
    // A launch file's title, a folder's name and a programmer's output that
    // would clear the terminal and rename its window.
    PressRecord record = pressRecord(1);
    record.title = QString::fromLatin1(Escapes) + QStringLiteral("Стенд");
    record.folder += QString::fromLatin1(Escapes);
    record.transcript = QStringLiteral("avrdude: reading\r") + QString::fromLatin1(Escapes)
        + QStringLiteral("done\x9b\n");
    CHECKED(writeJournal(path, {record}));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("{id}"), record.id);

    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--journal=") + path}, terminal);
    QVERIFY2(run.status == 0, run.err.constData());
    if (terminal) {
        QVERIFY2(!run.out.contains('\x1b') && !run.out.contains('\x07') && !run.out.contains("\xc2\x9b"),
                 run.out.toPercentEncoding().constData());
        QVERIFY2(run.out.contains("␛]0;renamed␇␛[2J"), run.out.constData());
    } else if (arguments.first() == u"--report") {
        QVERIFY(run.out.contains(Escapes + "Стенд"));
    } else {
        QCOMPARE(run.out, record.transcript.toUtf8());
    }
}

void TestJournalReading::picturesControlCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << "Готово\tok\n" << "Готово\tok\n";
    QTest::newRow("an escape sequence") << "\x1b[2Jx" << "␛[2Jx";
    QTest::newRow("a bell, a backspace, NUL") << QStringLiteral("a\x07\x08") + QChar(0) << "a␇␈␀";
    QTest::newRow("a carriage return alone") << "50%\r100%" << "50%␍100%";
    QTest::newRow("a line end of two") << "row\r\nrow\r\n" << "row\r\nrow\r\n";
    QTest::newRow("a carriage return at the end") << "x\r" << "x␍";
    QTest::newRow("DEL") << "a\x7f" << "a␡";
    QTest::newRow("a C1 control (8-bit CSI)") << QStringLiteral("a") + QChar(0x9b) + QStringLiteral("2J")
                                              << "a\\u009b2J";
    QTest::newRow("the first printable beyond them") << QStringLiteral("\u00a0\u00e9") << QStringLiteral("\u00a0\u00e9");
}

void TestJournalReading::picturesControlCharacters()
{
    QFETCH(QString, text);
    QTEST(terminalText(text), "shown");
}

void TestJournalReading::keepsFormulasOutOfSpreadsheets_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QByteArray>("cell");

    QTest::newRow("=") << "=HYPERLINK(\"http://x\",\"y\")" << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\"");
    QTest::newRow("+") << "+1+2" << QByteArray("'+1+2");
    QTest::newRow("-") << "-2+3" << QByteArray("'-2+3");
    QTest::newRow("@") << "@SUM(A1)" << QByteArray("'@SUM(A1)");
    QTest::newRow("a tab") << "\t=1" << QByteArray("'\t=1");
    QTest::newRow("a carriage return") << "\r=1" << QByteArray("\"'\r=1\"");
    QTest::newRow("plain") << "Стенд 1" << QByteArray("Стенд 1");
    QTest::newRow("within, not first") << "a=b" << QByteArray("a=b");
    QTest::newRow("a blank, then =") << " =1+2" << QByteArray("' =1+2");
    QTest::newRow("blanks, then @") << "   @SUM(A1)" << QByteArray("'   @SUM(A1)");
    QTest::newRow("a no-break space, then +") << QStringLiteral("\u00a0+1") << QByteArray("'\xc2\xa0+1");
    QTest::newRow("a line end, then -") << "\n-1" << QByteArray("\"'\n-1\"");
    QTest::newRow("blanks, then text") << "  a=b" << QByteArray("  a=b");
}

void TestJournalReading::keepsFormulasOutOfSpreadsheets()
{
    QFETCH(QString, title);
    QFETCH(QByteArray, cell);
    ScratchFolder scratch;
    JournalTarget target;
    target.path = scratch.file(QStringLiteral("journal.sqlite"));
    PressRecord record = pressRecord(1);
    record.title = title;
    record.exitCode = -1; // a number stays a number
    CHECKED(writeJournal(target.path, {record}));
    QByteArray csv;
    QString error;
    QVERIFY2(journalReport(target, {}, true, &csv, &error), qPrintable(error));
    const QByteArray row = csv.mid(csv.indexOf("\r\n") + 2);
    QVERIFY2(row.contains(",/srv/firmware/atmega8," + cell + ",avrdude "), row.constData());
    QVERIFY2(row.contains(",Готово,exited,-1,"), row.constData());
}

void TestJournalReading::showsNoPassword_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("shown");

    QTest::newRow("in the user part") << "postgresql://bench:secret@db/line" << "postgresql://bench@db/line";
    QTest::newRow("a parameter") << "postgresql://bench@db/line?password=secret" << "postgresql://bench@db/line";
    QTest::newRow("among others") << "postgresql://bench@db/line?sslmode=require&password=secret&application_name=a%20b"
                                  << "postgresql://bench@db/line?sslmode=require&application_name=a b";
    QTest::newRow("percent-encoded name") << "postgresql://bench@db/line?pass%77ord=secret&sslmode=require"
                                          << "postgresql://bench@db/line?sslmode=require";
    QTest::newRow("the key's password") << "postgresql://bench@db/line?sslpassword=secret"
                                        << "postgresql://bench@db/line";
    QTest::newRow("all at once") << "postgresql://bench:secret@db/line?password=secret&sslpassword=secret"
                                 << "postgresql://bench@db/line";
}

void TestJournalReading::showsNoPassword()
{
    QFETCH(QString, uri);
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(uri, &error);
    QVERIFY2(target, qPrintable(error));
    QTEST(target->display(), "shown");
}

void TestJournalReading::printsNoPassword_data()
{
    QTest::addColumn<QStringList>("arguments"); // {socket}: a socket folder where no server answers
    QTest::addColumn<QByteArray>("said");

    const QString uri = QStringLiteral("--journal=postgresql://bench:secret1@/line?host={socket}&password=secret2");
    QTest::newRow("reading back, no server") << QStringList{QStringLiteral("--report"), uri}
                                             << QByteArray("postgresql://bench@/line?host=");
    QTest::newRow("the key's password too")
        << QStringList{QStringLiteral("--report"), uri + QStringLiteral("&sslpassword=secret3")}
        << QByteArray("postgresql://bench@/line?host=");
    QTest::newRow("a URI refused") << QStringList{QStringLiteral("--report"), uri + QStringLiteral("&colour=red")}
                                   << QByteArray("not understood (colour)");
    QTest::newRow("a URI refused for a doubled password")
        << QStringList{QStringLiteral("--report"), uri + QStringLiteral("&password=secret4")}
        << QByteArray("it gives password twice");
}

void TestJournalReading::printsNoPassword()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    ScratchFolder scratch;
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("{socket}"), scratch.path());
    const Run run = runMorvelt(arguments);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(said), run.err.constData());
    QVERIFY2(!run.err.contains("secret") && !run.out.contains("secret"), run.err.constData());
}

void TestJournalReading::makesItsFoldersPrivate()
{
    // Whatever the umask, the default journal's folders and the spool's are
    // their owner's alone; a folder that was there stays as it was.
    ScratchFolder scratch;
    const QString data = scratch.file(QStringLiteral("home/.local/share"));
    const QString state = scratch.file(QStringLiteral("home/.local/state"));
    QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("home"))));
    QVERIFY(::chmod(QFile::encodeName(scratch.file(QStringLiteral("home"))), 0755) == 0);
    const QByteArray savedData = qgetenv("XDG_DATA_HOME"), savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const mode_t savedMask = ::umask(0);
    QString error;
    std::optional<JournalTarget> target = parseJournalTarget(QString(), &error);
    std::unique_ptr<Journal> journal = target ? Journal::open(*target, &error) : nullptr;
    const bool otherFile = makePrivateFile(scratch.file(QStringLiteral("line/journals/one.sqlite")), &error);
    ::umask(savedMask);
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("XDG_STATE_HOME", savedState);
    QVERIFY2(journal && otherFile, qPrintable(error));
    journal.reset();

    const auto mode = [&](const QString &path) {
        struct stat status;
        return ::stat(QFile::encodeName(scratch.file(path)).constData(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };
    QCOMPARE(mode(QStringLiteral("home")), 0755u);
    for (const QString &folder : {QStringLiteral("home/.local"), QStringLiteral("home/.local/share"),
                                  QStringLiteral("home/.local/share/morvelt"), QStringLiteral("home/.local/state"),
                                  QStringLiteral("home/.local/state/morvelt"),
                                  QStringLiteral("home/.local/state/morvelt/spool"), QStringLiteral("line"),
                                  QStringLiteral("line/journals")})
        QVERIFY2(mode(folder) == 0700u, qPrintable(folder + QStringLiteral(": ") + QString::number(mode(folder), 8)));
    QCOMPARE(mode(QStringLiteral("home/.local/share/morvelt/journal.sqlite")), 0600u);
    QCOMPARE(mode(QStringLiteral("line/journals/one.sqlite")), 0600u);
}

void TestJournalReading::readsMoments_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("until");
    QTest::addColumn<QString>("moment"); // local time; empty: refused
    QTest::addColumn<QString>("refusal");

    const QString notAMoment = QStringLiteral("is not a day or a moment");
    QTest::newRow("a day") << "2026-12-01" << false << "2026-12-01 00:00:00" << "";
    QTest::newRow("until a day: the whole day") << "2026-12-01" << true << "2026-12-02 00:00:00" << "";
    QTest::newRow("until the last day of a year") << "2026-12-31" << true << "2027-01-01 00:00:00" << "";
    QTest::newRow("a minute") << "2026-12-01T08:30" << false << "2026-12-01 08:30:00" << "";
    QTest::newRow("until a minute: the whole minute") << "2026-12-01T08:30" << true << "2026-12-01 08:31:00" << "";
    QTest::newRow("with a blank") << "2026-12-01 08:30" << false << "2026-12-01 08:30:00" << "";
    QTest::newRow("a second") << "2026-12-01 08:30:15" << false << "2026-12-01 08:30:15" << "";
    QTest::newRow("until a second") << "2026-12-01T23:59:59" << true << "2026-12-02 00:00:00" << "";
    QTest::newRow("29 February of a leap year") << "2028-02-29" << false << "2028-02-29 00:00:00" << "";
    QTest::newRow("29 February of another") << "2026-02-29" << false << "" << "is no day of the calendar";
    QTest::newRow("30 February") << "2026-02-30" << false << "" << "2026-02-30 is no day of the calendar";
    QTest::newRow("month 13") << "2026-13-01" << false << "" << "is no day of the calendar";
    QTest::newRow("month 0") << "2026-00-10" << true << "" << "is no day of the calendar";
    QTest::newRow("hour 24") << "2026-12-01T24:00" << true << "" << "24:00 is no time of day";
    QTest::newRow("minute 60") << "2026-12-01 08:60" << false << "" << "is no time of day";
    QTest::newRow("second 60") << "2026-12-01 08:30:60" << false << "" << "is no time of day";
    QTest::newRow("a word") << "yesterday" << false << "" << notAMoment;
    QTest::newRow("one digit for two") << "2026-1-5" << false << "" << notAMoment;
    QTest::newRow("an hour of one digit") << "2026-12-01T8:30" << false << "" << notAMoment;
    QTest::newRow("an hour alone") << "2026-12-01T08" << false << "" << notAMoment;
    QTest::newRow("something after it") << "2026-12-01x" << false << "" << notAMoment;
    QTest::newRow("a blank after it") << "2026-12-01 " << false << "" << notAMoment;
    QTest::newRow("a line end after it") << "2026-12-01\n" << false << "" << notAMoment;
    QTest::newRow("a blank before it") << " 2026-12-01" << false << "" << notAMoment;
    QTest::newRow("a zone") << "2026-12-01T08:30Z" << false << "" << notAMoment;
    QTest::newRow("slashes") << "2026/12/01" << false << "" << notAMoment;
    QTest::newRow("the day first") << "01.12.2026" << false << "" << notAMoment;
    QTest::newRow("other digits") << QStringLiteral("２０２６-12-01") << false << "" << notAMoment;
    QTest::newRow("nothing") << "" << false << "" << notAMoment;
}

void TestJournalReading::readsMoments()
{
    QFETCH(QString, text);
    QFETCH(bool, until);
    QFETCH(QString, moment);
    QFETCH(QString, refusal);
    QString error;
    const std::optional<qint64> ms = parseReportTime(text, until, &error);
    if (moment.isEmpty()) {
        QVERIFY2(!ms, qPrintable(QString::number(ms.value_or(0))));
        QVERIFY2(error.contains(refusal), qPrintable(error));
    } else {
        QVERIFY2(ms, qPrintable(error));
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(*ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), moment);
    }
}

void TestJournalReading::refusesAMomentSkipped()
{
    // Where the clocks go forward, the hour skipped is no moment; the day
    // itself is.
    const QStringList berlin{QStringLiteral("TZ=Europe/Berlin")};
    Run run = runMorvelt({QStringLiteral("--report"), QStringLiteral("--since=2026-03-29 02:30")}, false, {}, {}, berlin);
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("--since: 2026-03-29 02:30 is no moment of local time here"), run.err.constData());
    ScratchFolder scratch;
    run = runMorvelt({QStringLiteral("--report"), QStringLiteral("--until=2026-03-29"),
                      QStringLiteral("--journal=") + scratch.file(QStringLiteral("none.sqlite"))},
                     false, {}, {}, berlin);
    QVERIFY2(run.err.contains("there is no journal here yet"), run.err.constData());
}

void TestJournalReading::reportsGroupsInTheirOrder_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestJournalReading::reportsGroupsInTheirOrder()
{
    using namespace journal_records;
    QFETCH(QString, backend);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(backend, scratch.folder.path());
    CHECKED();
    const QString a = QStringLiteral("/srv/a"), b = QStringLiteral("/srv/b");
    const QString ln2 = QStringLiteral("LN2");
    CHECKED(writeRecords(where, {press(20, b, QStringLiteral("bench-1"), 1),
                                 press(10, a, QStringLiteral("bench-1"), 1, board(ln2, 1001)),
                                 press(11, a, QStringLiteral("bench-1"), 1, board(ln2, 1002), false),
                                 press(12, a, QStringLiteral("bench-1"), 1, board(ln2, 1003)),
                                 press(13, a, QStringLiteral("bench-1"), 1, board(ln2, 1005)),
                                 press(2 * 86400, a, QStringLiteral("bench-1"), 1),
                                 press(0, a, QStringLiteral("bench-2"), -1)}));
    const JournalTarget target = targetOf(where);
    const QString sha = QStringLiteral("ab").repeated(32);
    // A board of one attempt, «Готово».
    const QString oneGood = QStringLiteral("         1  boards, in 1 attempts\n"
                                           "         1  «Готово» at the first attempt: first-pass yield 100.0 %\n"
                                           "         1  «Готово» at the last: final yield 100.0 %\n");
    const QString y = (QStringLiteral("/srv/a\n  firmware SHA-256 %1\n  bench bench-2, user operator\n"
                                     "  from 2026-12-01 08:00:00 to 2026-12-01 08:00:00\n"
                                     "         1  presses\n         1  Готово\n") + oneGood + u'\n')
                          .arg(sha);
    const auto x = [&](const QString &last, int presses) {
        return QStringLiteral("/srv/a\n  firmware SHA-256 %1\n  bench bench-1 #1, user operator\n"
                              "  from 2026-12-01 08:00:10 to %2\n"
                              "  %3  presses\n  %4  Готово\n         1  Ошибка верификации.\n"
                              "  %3  boards, in %5 attempts\n"
                              "  %4  «Готово» at the first attempt: first-pass yield %6\n"
                              "  %4  «Готово» at the last: final yield %6\n"
                              "  boards: LN2-001001…LN2-001003 (3), LN2-001005\n"
                              "  boards not «Готово»: LN2-001002\n\n")
            .arg(sha, last)
            .arg(presses, 8)
            .arg(presses - 1, 8)
            .arg(presses)
            .arg(yieldText(presses - 1, presses));
    };
    const QString z = (QStringLiteral("/srv/b\n  firmware SHA-256 %1\n  bench bench-1 #1, user operator\n"
                                     "  from 2026-12-01 08:00:20 to 2026-12-01 08:00:20\n"
                                     "         1  presses\n         1  Готово\n") + oneGood + u'\n')
                          .arg(sha);
    // Every press here is a board of its own.
    const auto inAll = [](int boards, int done) {
        return QStringLiteral("Boards: %1, in %1 attempts; first-pass yield %2, final yield %2.\n")
            .arg(boards)
            .arg(yieldText(done, boards));
    };
    const auto spoolLine = [](int waiting) {
        return QStringLiteral("Records of this PC still only in its spool, not yet in the journal: %1.\n").arg(waiting);
    };
    const auto moment = [](const QString &text, bool until) {
        QString error;
        return parseReportTime(text, until, &error);
    };

    struct Case
    {
        const char *name;
        std::optional<qint64> from, until;
        QString folder;
        QString report; // without the spool's line
    };
    const QList<Case> cases{
        {"all", {}, {}, {}, y + x(QStringLiteral("2026-12-03 08:00:00"), 5) + z + QStringLiteral("In all: 7 presses, 6 «Готово».\n") + inAll(7, 6)},
        {"until the first day", {}, moment(QStringLiteral("2026-12-01"), true), {},
         y + x(QStringLiteral("2026-12-01 08:00:13"), 4) + z + QStringLiteral("In all: 6 presses, 5 «Готово».\n") + inAll(6, 5)},
        {"from a second to a minute", moment(QStringLiteral("2026-12-01 08:00:01"), false),
         moment(QStringLiteral("2026-12-01T08:00"), true), {},
         x(QStringLiteral("2026-12-01 08:00:13"), 4) + z + QStringLiteral("In all: 5 presses, 4 «Готово».\n") + inAll(5, 4)},
        {"a folder", {}, {}, b, z + QStringLiteral("In all: 1 presses, 1 «Готово».\n") + inAll(1, 1)},
        {"a folder with none", {}, {}, QStringLiteral("/srv/c"), QStringLiteral("No presses on record.\n\n")},
        {"a later day", moment(QStringLiteral("2026-12-04"), false), {}, {}, QStringLiteral("No presses on record.\n\n")},
    };
    const QString spoolPath = Spool::pathFor(target);
    for (int waiting : {0, 2}) {
        if (waiting > 0) {
            // Two records wait in this PC's spool; the spool stays open, as
            // a bench's would.
            static Spool spool;
            QString error;
            QVERIFY2(spool.open(spoolPath, QStringLiteral("test-spool"), &error), qPrintable(error));
            QVERIFY2(spool.add(press(30), &error) && spool.add(press(31), &error), qPrintable(error));
        }
        for (const Case &c : cases) {
            ReportRequest request;
            request.fromMs = c.from;
            request.untilMs = c.until;
            request.folder = c.folder;
            request.spoolPath = spoolPath;
            QByteArray out;
            QString error;
            QVERIFY2(journalReport(target, request, &out, &error), qPrintable(error));
            QVERIFY2(QString::fromUtf8(out) == c.report + spoolLine(waiting),
                     qPrintable(QStringLiteral("%1:\n%2\nexpected:\n%3").arg(QLatin1String(c.name),
                                                                             QString::fromUtf8(out), c.report)));
        }
    }
}

void TestJournalReading::reportsBoardRuns_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QStringList>("pressed"); // "SERIES NUMBER", in the order pressed; "failed" after it: not «Готово»
    QTest::addColumn<QString>("boards");      // the group's line of boards
    QTest::addColumn<QString>("notDone");     // its line of those not «Готово»; empty: none printed

    struct Case
    {
        const char *name;
        const char *pressed; // separated by commas
        const char *boards, *notDone;
    };
    const QList<Case> cases{
        {"a run, a gap, one alone", "LN2 1001,LN2 1002,LN2 1003,LN2 1005 failed",
         "LN2-001001…LN2-001003 (3), LN2-001005", "LN2-001005"},
        {"pressed out of order", "LN2 1003,LN2 1001,LN2 1002", "LN2-001001…LN2-001003 (3)", ""},
        {"a board pressed again inside a run", "LN2 1001,LN2 1002 failed,LN2 1002,LN2 1003",
         "LN2-001001…LN2-001003 (3)", "LN2-001002"},
        {"pressed again at both ends of a run", "LN2 7 failed,LN2 7,LN2 8,LN2 8 failed",
         "LN2-000007…LN2-000008 (2)", "LN2-000007…LN2-000008 (2)"},
        {"one board three times", "LN2 9 failed,LN2 9 failed,LN2 9", "LN2-000009", "LN2-000009"},
        {"failed ones inside a run", "LN2 1,LN2 2 failed,LN2 3 failed,LN2 4,LN2 5 failed",
         "LN2-000001…LN2-000005 (5)", "LN2-000002…LN2-000003 (2), LN2-000005"},
        {"two series of the same numbers", "LN2 5,B 6,LN2 6,B 7",
         "B-000006…B-000007 (2), LN2-000005…LN2-000006 (2)", ""},
        {"numbers without labels", "S 10,S 11,S 13", "10…11 (2), 13", ""},
    };
    for (const char *backend : {"sqlite", "postgresql"})
        for (const Case &c : cases)
            QTest::addRow("%s, %s", backend, c.name)
                << QString::fromLatin1(backend) << QString::fromUtf8(c.pressed).split(u',')
                << QString::fromUtf8(c.boards) << QString::fromUtf8(c.notDone);
}

void TestJournalReading::reportsBoardRuns()
{
    // The database finds where each run of numbers begins and ends; a board
    // pressed again counts once.
    using namespace journal_records;
    QFETCH(QString, backend);
    QFETCH(QStringList, pressed);
    QFETCH(QString, boards);
    QFETCH(QString, notDone);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(backend, scratch.folder.path());
    CHECKED();
    QList<PressRecord> records;
    for (const QString &given : std::as_const(pressed)) {
        const QStringList words = given.split(u' ');
        const QString series = words.at(0);
        const qint64 number = words.at(1).toLongLong();
        // Series S: numbers written without labels.
        const BoardNumber carried = series == u"S" ? BoardNumber{series, number, {}} : board(series, number);
        records << press(int(records.size()), {}, QStringLiteral("bench-1"), 1, carried, words.size() < 3);
    }
    CHECKED(writeRecords(where, records));
    QByteArray out;
    QString error;
    QVERIFY2(journalReport(targetOf(where), ReportRequest{}, &out, &error), qPrintable(error));
    const QStringList lines = QString::fromUtf8(out).split(u'\n');
    QCOMPARE(lines.filter(QStringLiteral("  boards: ")), QStringList{QStringLiteral("  boards: ") + boards});
    QCOMPARE(lines.filter(QStringLiteral("  boards not «Готово»: ")),
             notDone.isEmpty() ? QStringList() : QStringList{QStringLiteral("  boards not «Готово»: ") + notDone});
}

void TestJournalReading::readsManyGroupsAlike_data()
{
    QTest::addColumn<QString>("folder");  // empty: every folder
    QTest::addColumn<QString>("from");    // empty: from the first
    QTest::addColumn<int>("presses");     // of the report's last line
    QTest::addColumn<int>("done");

    QTest::newRow("the whole journal") << QString() << QString() << 240 << 200;
    QTest::newRow("a folder with a quote and a backslash") << "/srv/o'neil\\5" << QString() << 12 << 10;
    QTest::newRow("some days") << QString() << "2026-12-02" << 120 << 120;
}

void TestJournalReading::readsManyGroupsAlike()
{
    // More groups than one connection reads of a PostgreSQL journal at
    // once, their keys holding what must be quoted: the report is the
    // SQLite journal's of the same presses.
    using namespace journal_records;
    QFETCH(QString, folder);
    QFETCH(QString, from);
    QFETCH(int, presses);
    QFETCH(int, done);
    QList<PressRecord> records;
    for (int group = 0; group < 20; ++group) {
        const QString folderName = group % 5 == 0 ? QStringLiteral("/srv/o'neil\\%1").arg(group)
                                                  : QStringLiteral("/srv/board\t%1").arg(group);
        for (const QString &host : {QStringLiteral("bench-1"), QStringLiteral("bench 2")})
            for (int i = 0; i < 6; ++i) {
                // A run with a gap and a failed board inside it, on the
                // first day and on the next.
                const qint64 number = 1000 * group + i + (i > 3 ? 2 : 0);
                records << press((i % 2) * 86400 + group * 60 + i, folderName, host, 1 + group % 2,
                                 board(QStringLiteral("LN%1").arg(group % 3), number), i != 2);
            }
    }
    journal_bench::JournalScratch scratch;
    QStringList reports;
    for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        const QString where = freshJournal(backend, scratch.folder.path());
        CHECKED();
        CHECKED(writeRecords(where, records));
        ReportRequest request;
        request.folder = folder;
        if (!from.isEmpty()) {
            QString error;
            request.fromMs = parseReportTime(from, false, &error);
            QVERIFY2(request.fromMs, qPrintable(error));
        }
        QByteArray out;
        QString error;
        QVERIFY2(journalReport(targetOf(where), request, &out, &error), qPrintable(error));
        reports << QString::fromUtf8(out);
    }
    QVERIFY2(reports.first().contains(QStringLiteral("\nIn all: %1 presses, %2 «Готово».\n").arg(presses).arg(done)),
             qPrintable(reports.first()));
    QCOMPARE(reports.last(), reports.first());
}

void TestJournalReading::narrowsToAFolder()
{
    // A folder as the user gives it: relative to the current folder, and as
    // the benches named it (symbolic links resolved).
    ScratchFolder scratch;
    QVERIFY(QDir().mkpath(scratch.file(QStringLiteral("fw/a"))));
    QVERIFY(QFile::link(scratch.file(QStringLiteral("fw/a")), scratch.file(QStringLiteral("link"))));
    scratch.write(QStringLiteral("file.txt"), "x");
    const QString a = QFileInfo(scratch.file(QStringLiteral("fw/a"))).canonicalFilePath();
    const QString path = scratch.file(QStringLiteral("journal.sqlite"));
    CHECKED(journal_records::writeRecords(path, {journal_records::press(1, a), journal_records::press(2, QStringLiteral("/srv/b"))}));
    const QString journal = QStringLiteral("--journal=") + path;
    const QStringList state{QStringLiteral("XDG_STATE_HOME=") + scratch.file(QStringLiteral("state"))};
    for (const QString &given : {QStringLiteral("fw/a"), QStringLiteral("./fw/a/"), QStringLiteral("link"), a}) {
        const Run run = runMorvelt({QStringLiteral("--report"), given, journal}, false, {}, scratch.path(), state);
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY2(run.out.startsWith(a.toUtf8() + "\n") && !run.out.contains("/srv/b")
                     && run.out.contains("In all: 1 presses")
                     && run.out.endsWith("Records of this PC still only in its spool, not yet in the journal: 0.\n"),
                 run.out.constData());
    }
    const QList<std::pair<QStringList, QByteArray>> refused{
        {{QStringLiteral("--report"), QStringLiteral("fw/a"), QStringLiteral("fw/a")}, "--report takes one folder at most"},
        {{QStringLiteral("--report"), QStringLiteral("file.txt")}, "file.txt is not a folder"},
        {{QStringLiteral("--transcript=1"), QStringLiteral("fw/a")}, "fw/a: a folder goes with --report alone"},
        {{QStringLiteral("--csv"), QStringLiteral("fw/a")}, "--csv goes with --report"},
        {{QStringLiteral("--report"), QStringLiteral("--csv"), QStringLiteral("--xlsx=x.xlsx")}, "give one of --csv, --xlsx and --html at a time"},
        {{QStringLiteral("--report"), QStringLiteral("--since=2026-12-02"), QStringLiteral("--until=2026-12-01")}, "is not before --until"},
        {{QStringLiteral("--report"), QStringLiteral("--report")}, "--report is given more than once"},
        {{QStringLiteral("--board=1"), QStringLiteral("--transcript=1")}, "give one of --report, --transcript"},
        {{QStringLiteral("--board=1"), QStringLiteral("--series")}, "--series goes with a name here"},
        {{QStringLiteral("--series"), QStringLiteral("LN2")}, "write --series=NAME, with =, for one series"},
        {{QStringLiteral("--from=1")}, "--from goes with --new-series"},
    };
    for (const auto &[arguments, said] : refused) {
        const Run run = runMorvelt(arguments + QStringList{journal}, false, {}, scratch.path(), state);
        QVERIFY2(run.status == 1 && run.out.isEmpty() && run.err.contains(said), run.err.constData());
    }
}

void TestJournalReading::writesTheCsvForm()
{
    using namespace journal_records;
    ScratchFolder scratch;
    const QString path = scratch.file(QStringLiteral("journal.sqlite"));
    const QString digits = QStringLiteral("1234567890").repeated(6) + QStringLiteral("1234");
    const QString exponent = QStringLiteral("123e4567") + QString(56, u'0');
    PressRecord first = press(1, {}, QStringLiteral("bench-1"), 1, {QStringLiteral("S"), 1066, QStringLiteral("001066")});
    first.id = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000000");
    first.title = QStringLiteral("Стенд\t1");
    first.firmware.first().sha256 = digits;
    PressRecord second = press(2, {}, QStringLiteral("стенд-2"), -1);
    second.id = QStringLiteral("fa1b2c3d-0000-4000-8000-000000000000");
    second.title = QStringLiteral("=1+2");
    second.firmware.first().sha256 = exponent;
    CHECKED(writeRecords(path, {first, second}));
    const JournalTarget target = targetOf(path);

    ReportRequest request;
    request.form = ReportRequest::Form::Csv;
    QByteArray csv;
    QString error;
    QVERIFY2(journalReport(target, request, &csv, &error), qPrintable(error));
    const QString utc = QDateTime::fromMSecsSinceEpoch(first.startedMs, Qt::UTC).toString(Qt::ISODateWithMs);
    const QString utcEnd = QDateTime::fromMSecsSinceEpoch(first.endedMs, Qt::UTC).toString(Qt::ISODateWithMs);
    QCOMPARE(csv.split('\n').mid(0, 2),
             QList<QByteArray>({"id,started,ended,duration_ms,host,user,folder,title,command_line,firmware_path,"
                                "firmware_sha256,outcome,run_end,exit_code,output_bytes,bench,board_series,"
                                "board_number,board_label,release\r",
                                QStringLiteral("0a1b2c3d-0000-4000-8000-000000000000,%1,%2,700,bench-1,operator,"
                                               "/srv/firmware/atmega8,Стенд\t1,avrdude -c usbasp -p m8 -U "
                                               "flash:w:blink.hex:i,/srv/firmware/atmega8/blink.hex,%3,Готово,"
                                               "exited,0,0,1,S,1066,001066,\r")
                                    .arg(utc, utcEnd, digits)
                                    .toUtf8()}));
    QVERIFY2(csv.contains(",'=1+2,") && csv.contains(",-1,,,,\r\n"), csv.constData());
}

void TestJournalReading::readsAroundAClockChange_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("said"); // in what it prints, or on stderr where refused

    // In Berlin the clocks go back from 03:00 to 02:00 on 25 October 2026:
    // 02:30 comes twice, at 00:30 and at 01:30 UTC.
    QTest::newRow("the report: offsets on the day of the change alone")
        << QStringList{QStringLiteral("--report")} << 0
        << QStringList{QStringLiteral("  from 2026-10-25 02:30:00 +02:00 to 2026-10-26 08:00:00\n"),
                       QStringLiteral("         3  presses\n")};
    QTest::newRow("a time that comes twice")
        << QStringList{QStringLiteral("--report"), QStringLiteral("--since=2026-10-25T02:30")} << 1
        << QStringList{QStringLiteral("--since: 2026-10-25T02:30 is two moments of local time here"),
                       QStringLiteral("2026-10-25T02:30+02:00 for the first or 2026-10-25T02:30+01:00 for the second")};
    QTest::newRow("until a time that comes twice")
        << QStringList{QStringLiteral("--report"), QStringLiteral("--until=2026-10-25 02:59:59")} << 1
        << QStringList{QStringLiteral("--until: 2026-10-25 02:59:59 is two moments of local time here")};
    QTest::newRow("its second pass, with its offset")
        << QStringList{QStringLiteral("--report"), QStringLiteral("--since=2026-10-25T02:30+01:00"),
                       QStringLiteral("--until=2026-10-25")}
        << 0
        << QStringList{QStringLiteral("  from 2026-10-25 02:30:00 +01:00 to 2026-10-25 02:30:00 +01:00\n"),
                       QStringLiteral("         1  presses\n")};
    QTest::newRow("its first pass, to the second")
        << QStringList{QStringLiteral("--report"), QStringLiteral("--since=2026-10-25 02:30:00+02:00"),
                       QStringLiteral("--until=2026-10-25 02:30:00+02:00")}
        << 0
        << QStringList{QStringLiteral("  from 2026-10-25 02:30:00 +02:00 to 2026-10-25 02:30:00 +02:00\n"),
                       QStringLiteral("         1  presses\n")};
    QTest::newRow("an offset out of range")
        << QStringList{QStringLiteral("--report"), QStringLiteral("--since=2026-10-25T02:30+15:00")} << 1
        << QStringList{QStringLiteral("+15:00 is no offset from UTC")};
    QTest::newRow("a board's presses")
        << QStringList{QStringLiteral("--board=1066")} << 0
        << QStringList{QStringLiteral("2026-10-25 02:30:00 +02:00  LN2  LN2-001066"),
                       QStringLiteral("2026-10-25 02:30:00 +01:00  LN2  LN2-001066"),
                       QStringLiteral("2026-10-26 08:00:00  LN2  LN2-001066")};
}

void TestJournalReading::readsAroundAClockChange()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, said);
    ScratchFolder scratch;
    const QString path = scratch.file(QStringLiteral("journal.sqlite"));
    QList<PressRecord> records;
    for (const char *utc : {"2026-10-25T00:30:00Z", "2026-10-25T01:30:00Z", "2026-10-26T07:00:00Z"}) {
        PressRecord record = journal_records::press(0, {}, QStringLiteral("bench-1"), 1,
                                                    journal_records::board(QStringLiteral("LN2"), 1066));
        record.startedMs = QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toMSecsSinceEpoch();
        record.endedMs = record.startedMs + 700;
        records << record;
    }
    CHECKED(journal_records::writeRecords(path, records));
    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--journal=") + path}, false, {}, {},
                               {QStringLiteral("TZ=Europe/Berlin"),
                                QStringLiteral("XDG_STATE_HOME=") + scratch.file(QStringLiteral("state"))});
    QCOMPARE(run.status, status);
    const QString shown = QString::fromUtf8(status == 0 ? run.out : run.err);
    for (const QString &text : std::as_const(said))
        QVERIFY2(shown.contains(text), qPrintable(shown));
}

void TestJournalReading::keepsTheOrderRecorded_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestJournalReading::keepsTheOrderRecorded()
{
    // A bench's clock set back gives a later press an earlier time: the CSV
    // keeps the order in which the presses were recorded, also of a journal
    // of the version before, brought up to this one in place.
    using namespace journal_records;
    QFETCH(QString, backend);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(backend, scratch.folder.path());
    CHECKED();
    QList<PressRecord> records{press(30), press(10), press(20), press(5)};
    CHECKED(writeRecords(where, records.mid(0, 2)));
    QStringList older{QStringLiteral("DROP INDEX presses_unfinished"),
                      QStringLiteral("DROP INDEX presses_release"),
                      QStringLiteral("ALTER TABLE presses DROP COLUMN release_id"),
                      QStringLiteral("ALTER TABLE presses DROP COLUMN release_fingerprint"),
                      QStringLiteral("DROP TABLE release_files"),
                      QStringLiteral("DROP TABLE order_blocks"),
                      QStringLiteral("DROP TABLE releases"),
                      QStringLiteral("ALTER TABLE board_series DROP COLUMN failed"),
                      QStringLiteral("UPDATE morvelt_journal SET value = '3' WHERE name = 'schema_version'")};
    if (backend == u"postgresql")
        older << QStringLiteral("ALTER TABLE presses DROP COLUMN recorded");
    QCOMPARE(sql(where, older), QString());
    CHECKED(writeRecords(where, records.mid(2)));
    QCOMPARE(sql(where, {QStringLiteral("SELECT value FROM morvelt_journal WHERE name = 'schema_version'")}),
             QString::number(journalSchemaVersion()) + u'\n');

    ReportRequest request;
    request.form = ReportRequest::Form::Csv;
    QByteArray csv;
    QString error;
    QVERIFY2(journalReport(targetOf(where), request, &csv, &error), qPrintable(error));
    QStringList ids;
    for (const QByteArray &line : csv.split('\n').mid(1))
        if (!line.isEmpty())
            ids << QString::fromUtf8(line.left(line.indexOf(',')));
    QStringList recorded;
    for (const PressRecord &record : std::as_const(records))
        recorded << record.id;
    QCOMPARE(ids, recorded);
}

void TestJournalReading::countsRefusalsApart_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("someDays"); // read by their times, not the whole journal
    QTest::newRow("SQLite") << "sqlite" << false;
    QTest::newRow("PostgreSQL") << "postgresql" << false;
    QTest::newRow("SQLite, some days") << "sqlite" << true;
    QTest::newRow("PostgreSQL, some days") << "postgresql" << true;
}

void TestJournalReading::countsRefusalsApart()
{
    // A press refused before anything ran (its launch file unreadable, no
    // board number to be had) is no press of a board, nor a failure.
    using namespace journal_records;
    QFETCH(QString, backend);
    QFETCH(bool, someDays);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(backend, scratch.folder.path());
    CHECKED();
    const QString ln2 = QStringLiteral("LN2");
    QList<PressRecord> records{press(0, {}, QStringLiteral("bench-1"), 1, board(ln2, 1001)),
                               press(1, {}, QStringLiteral("bench-1"), 1, board(ln2, 1002), false),
                               press(2), press(3, {}, QStringLiteral("bench-1"), 1, board(ln2, 1003)), press(4)};
    const QString noLaunchFile = QStringLiteral("В папке нет файла avrdude.conf.");
    const QString noNumber = QStringLiteral("Номер платы серии «LN2» ещё не получен из журнала.");
    for (const auto &[i, why] : {std::pair{2, noLaunchFile}, std::pair{3, noNumber}, std::pair{4, noLaunchFile}}) {
        records[i].messages.clear();
        records[i].runEnd.clear();
        records[i].exitCode = -1;
        records[i].launchFileError = why;
    }
    CHECKED(writeRecords(where, records));
    ReportRequest request;
    if (someDays)
        request.fromMs = records.first().startedMs - 86400000;
    QByteArray out;
    QString error;
    QVERIFY2(journalReport(targetOf(where), request, &out, &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(out),
             QStringLiteral("/srv/firmware/atmega8\n  firmware SHA-256 %1\n  bench bench-1 #1, user operator\n"
                            "  from 2026-12-01 08:00:00 to 2026-12-01 08:00:04\n"
                            "         2  presses\n         1  Готово\n         1  Ошибка верификации.\n"
                            "         3  refused, nothing ran\n         2    %2\n         1    %3\n"
                            "         2  boards, in 2 attempts\n"
                            "         1  «Готово» at the first attempt: first-pass yield 50.0 %\n"
                            "         1  «Готово» at the last: final yield 50.0 %\n"
                            "  boards: LN2-001001…LN2-001002 (2)\n  boards not «Готово»: LN2-001002\n\n"
                            "In all: 2 presses, 1 «Готово», 3 refused (nothing ran).\n"
                            "Boards: 2, in 2 attempts; first-pass yield 50.0 %, final yield 50.0 %.\n")
                 .arg(QStringLiteral("ab").repeated(32), noLaunchFile, noNumber));
}

void TestJournalReading::countsAttemptsAndYields_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestJournalReading::countsAttemptsAndYields()
{
    // A day of a series that retries: board 1 «Готово» at once, board 2
    // failed then «Готово», board 3 failed twice, a press of it refused in
    // between (no attempt). A board is its number, and counts in the group
    // of its first attempt: board 2 passed in another folder.
    using namespace journal_records;
    QFETCH(QString, backend);
    journal_bench::JournalScratch scratch;
    const QString where = freshJournal(backend, scratch.folder.path());
    CHECKED();
    const QString ln2 = QStringLiteral("LN2"), bench = QStringLiteral("bench-1");
    QList<PressRecord> records{press(0, {}, bench, 1, board(ln2, 1)),        press(1, {}, bench, 1, board(ln2, 2), false),
                               press(2, QStringLiteral("/srv/rework"), bench, 1, board(ln2, 2)),        press(3, {}, bench, 1, board(ln2, 3), false),
                               press(4, {}, bench, 1, board(ln2, 3)),        press(5, {}, bench, 1, board(ln2, 3), false)};
    records[4].messages.clear();
    records[4].runEnd.clear();
    records[4].launchFileError = QStringLiteral("Номер платы 3 не помещается.");
    CHECKED(writeRecords(where, records));
    QByteArray out;
    QString error;
    QVERIFY2(journalReport(targetOf(where), ReportRequest{}, &out, &error), qPrintable(error));
    const QString report = QString::fromUtf8(out);
    QVERIFY2(report.contains(QStringLiteral("         3  boards, in 5 attempts\n"
                                            "         1  «Готово» at the first attempt: first-pass yield 33.3 %\n"
                                            "         2  «Готово» at the last: final yield 66.7 %\n")),
             qPrintable(report));
    QCOMPARE(report.count(QStringLiteral("boards, in")), 1);
    QVERIFY2(report.endsWith(QStringLiteral("In all: 5 presses, 2 «Готово», 1 refused (nothing ran).\n"
                                            "Boards: 3, in 5 attempts; first-pass yield 33.3 %, final yield 66.7 %.\n")),
             qPrintable(report));

    // The workbook's and the page's days count the same boards.
    const LineStatements line = lineStatements(journalSchemaVersion(), QStringLiteral("1 = 1"), [](const QString &column) {
        return localTimeExpression(column, 0, 4'000'000'000'000);
    });
    QCOMPARE(sql(where, {line.days}).section(u'|', 5), QStringLiteral("5|1|2|3|1|2\n"));
    QCOMPARE(sql(where, {line.attempts}), QStringLiteral("1|1\n2|2\n"));
}

QTEST_GUILESS_MAIN(TestJournalReading)
#include "tst_journal_reading.moc"
