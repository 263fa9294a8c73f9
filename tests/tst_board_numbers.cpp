// Board numbers: where a command line asks for one, what it is given, and
// that no number is ever given twice, across benches, outages and kills.
#include "board_placeholder.h"
#include "journal_bench.h"
#include "journal_records.h"
#include "journal_writer.h"
#include "spool.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSet>
#include <QtTest>

using namespace morvelt;
using namespace journal_bench;

namespace {

// The numbers every spool under `state` holds for the series.
QList<qint64> heldIn(const QString &state, const QString &series)
{
    QList<qint64> held;
    QDirIterator files(state, {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (!file.contains(QStringLiteral("/morvelt/spool/")))
            continue;
        for (const QString &row : rows(file, QStringLiteral("SELECT first, last FROM held_numbers WHERE series = '%1'")
                                                 .arg(series))) {
            const QStringList range = row.split(u'|');
            if (range.size() != 2) {
                qWarning("%s: %s", qPrintable(file), qPrintable(row));
                return {-1};
            }
            for (qint64 n = range.at(0).toLongLong(); n <= range.at(1).toLongLong(); ++n)
                held << n;
        }
    }
    return held;
}

// Presses once with the launch file's command line `line`, again while the
// press found no number in time; what it took, as "NUMBER#ATTEMPT", and
// whether it was refused.
QString pressAs(JournaledBench &bench, ScratchFolder &folder, const QByteArray &line, QString *refusal = nullptr)
{
    folder.writeLaunchFile("Board", line);
    bench.window.boards.clear();
    bench.window.attempts.clear();
    for (int tries = 0; tries < 20; ++tries) {
        bench.window.errorReports.clear();
        press(bench.cycle);
        if (!bench.window.boards.isEmpty() || !bench.window.errorReports.value(0).contains(QStringLiteral("ещё не получен")))
            break;
    }
    if (refusal)
        *refusal = bench.window.errorReports.value(0);
    if (bench.window.boards.isEmpty())
        return {};
    return bench.window.boards.first() + u'#' + QString::number(bench.window.attempts.value(0));
}

// Runs a statement on the server's journal; each row as its columns joined
// by |.
QStringList serverRows(const PostgresServer &server, const QString &statement)
{
    QStringList found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("rows"));
        db.setHostName(server.data());
        db.setUserName(QStringLiteral("bench"));
        db.setDatabaseName(QStringLiteral("line"));
        QSqlQuery query(db);
        if (!db.open() || !query.exec(statement))
            return {QStringLiteral("refused: ") + (db.isOpen() ? query.lastError().text() : db.lastError().text())};
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            found << columns.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("rows"));
    return found;
}

// Sets a series' rule for a failed press's number, as a terminal would.
void setRule(const QString &where, PostgresServer *server, const QString &series, const QString &rule)
{
    const QString statement = QStringLiteral("UPDATE board_series SET failed = '%1' WHERE name = '%2'").arg(rule, series);
    if (server) {
        CHECKED(server->sql(statement));
    } else {
        QCOMPARE(rows(where, statement), QStringList());
    }
}

} // namespace

class BoardNumbersTest : public QObject
{
    Q_OBJECT

private slots:
    void placeholders_data();
    void placeholders();
    void refusedWithoutJournal();
    void benchesNeverShareANumber_data();
    void benchesNeverShareANumber();
    void spentWhateverThePressCameTo();
    void lineGoesOnWhileServerIsAway();
    void seriesRunsOut_data();
    void seriesRunsOut();
    void seriesNotInJournal();
    void pressWaitsForItsNumber_data();
    void pressWaitsForItsNumber();
    void everyReservationIsAnswered_data();
    void everyReservationIsAnswered();
    void retryGivesTheNumberAgain_data();
    void retryGivesTheNumberAgain();
    void retryOfTheLastNumber();
};

void BoardNumbersTest::placeholders_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QByteArray>("filled"); // empty: refused
    QTest::addColumn<QString>("label");     // or the refusal's start

    const QString malformed = QStringLiteral("Номер платы в командной строке записан неверно");
    QTest::newRow("no placeholder") << QByteArray("avrdude -c usbasp -p m8 -U flash:w:{main}.hex") << qint64(7)
                                    << QByteArray("avrdude -c usbasp -p m8 -U flash:w:{main}.hex") << QString();
    QTest::newRow("decimal") << QByteArray("echo {board:line}") << qint64(1066) << QByteArray("echo 1066")
                             << QStringLiteral("1066");
    QTest::newRow("le4") << QByteArray("avrdude -U eeprom:w:{board:line:le4}:m") << qint64(1066)
                         << QByteArray("avrdude -U eeprom:w:0x2a,0x04,0x00,0x00:m") << QStringLiteral("1066");
    QTest::newRow("be4") << QByteArray("x {board:line:be4}") << qint64(1066) << QByteArray("x 0x00,0x00,0x04,0x2a")
                         << QStringLiteral("1066");
    QTest::newRow("le1 at its top") << QByteArray("x {board:a.b-c_9:le1}") << qint64(255) << QByteArray("x 0xff")
                                    << QStringLiteral("255");
    QTest::newRow("be8") << QByteArray("x {board:line:be8}") << qint64(0x0102030405060708)
                         << QByteArray("x 0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08") << QStringLiteral("72623859790382856");
    QTest::newRow("le2 too small") << QByteArray("x {board:line:le2}") << qint64(65536) << QByteArray()
                                   << QStringLiteral("Номер платы 65536 не помещается в 2 байта места «{board:line:le2}»");
    QTest::newRow("text") << QByteArray("x -U eeprom:w:\"{board:line:LN2-######}\":m") << qint64(1066)
                          << QByteArray("x -U eeprom:w:\"LN2-001066\":m") << QStringLiteral("LN2-001066");
    QTest::newRow("text, zeros alone") << QByteArray("x {board:line:####}") << qint64(7) << QByteArray("x 0007")
                                       << QStringLiteral("0007");
    QTest::newRow("text wider than its zeros") << QByteArray("x {board:line:N#}") << qint64(1066)
                                               << QByteArray("x N1066") << QStringLiteral("N1066");
    QTest::newRow("every place, first text labels") << QByteArray("x {board:s:le2} {board:s:B-###} {board:s}")
                                                    << qint64(5) << QByteArray("x 0x05,0x00 B-005 5")
                                                    << QStringLiteral("B-005");
    QTest::newRow("no series") << QByteArray("x {board}") << qint64(1) << QByteArray() << malformed;
    QTest::newRow("unclosed") << QByteArray("x {board:line:le4 y") << qint64(1) << QByteArray() << malformed;
    QTest::newRow("width 9") << QByteArray("x {board:line:le9}") << qint64(1) << QByteArray() << malformed;
    QTest::newRow("unknown form") << QByteArray("x {board:line:hex}") << qint64(1) << QByteArray() << malformed;
    QTest::newRow("blank in series") << QByteArray("x {board:li ne}") << qint64(1) << QByteArray() << malformed;
    QTest::newRow("quote in prefix") << QByteArray("x {board:line:a\"##}") << qint64(1) << QByteArray() << malformed;
    QTest::newRow("two series") << QByteArray("x {board:a} {board:b}") << qint64(1) << QByteArray()
                                << QStringLiteral("Командная строка просит номера двух серий, «a» и «b»");
}

void BoardNumbersTest::placeholders()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, number);
    QFETCH(QByteArray, filled);
    QFETCH(QString, label);

    const BoardPlaceholders places(line);
    if (label.isEmpty()) {
        QVERIFY(!places.asked());
        QVERIFY(places.error().isEmpty());
        return;
    }
    QByteArray result;
    QString shown, error;
    const bool ok = places.error().isEmpty() && places.fill(number, &result, &shown, &error);
    if (filled.isEmpty()) {
        QVERIFY(!ok);
        const QString refusal = places.error().isEmpty() ? error : places.error();
        QVERIFY2(refusal.startsWith(label), qPrintable(refusal));
        QVERIFY2(refusal.endsWith(QStringLiteral("Программирование не начато.")), qPrintable(refusal));
        return;
    }
    QVERIFY2(ok, qPrintable(places.error() + error));
    QCOMPARE(result, filled);
    QCOMPARE(shown, label);
}

void BoardNumbersTest::refusedWithoutJournal()
{
    // Nothing runs: the command would leave a file behind.
    ScratchFolder folder;
    folder.writeLaunchFile("Board", "touch ran-{board:line}");
    Window window;
    ProgrammingCycle cycle(window);
    QVERIFY(!cycle.start());
    QCOMPARE(window.errorReports.size(), 1);
    QVERIFY2(window.errorReports.first().contains(QStringLiteral("журнал не включён")),
             qPrintable(window.errorReports.first()));
    QVERIFY(window.boards.isEmpty());
    QTest::qWait(200);
    QVERIFY(QDir(folder.path()).entryList({QStringLiteral("ran-*")}).isEmpty());
}

void BoardNumbersTest::benchesNeverShareANumber_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<bool>("onePc"); // one spool for both, or a spool each
    QTest::newRow("SQLite, one PC") << false << true;
    QTest::newRow("PostgreSQL, one PC") << true << true;
    QTest::newRow("PostgreSQL, two PCs") << true << false;
}

void BoardNumbersTest::benchesNeverShareANumber()
{
    QFETCH(bool, postgres);
    QFETCH(bool, onePc);
    JournalScratch scratch;
    PostgresServer server;
    if (postgres)
        CHECKED(server.start());
    const QString where = postgres ? server.uri() : scratch.journal();
    CHECKED(makeJournalTables(where));
    CHECKED(makeSeries(where, postgres ? &server : nullptr, QStringLiteral("line"), 1000, 99999, 10));
    scratch.folder.writeLaunchFile("Board", "true {board:line}");

    // Two benches press at once, a few hundred times each.
    constexpr int Presses = 300;
    QProcess benches[2];
    for (int i = 0; i < 2; ++i) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_STATE_HOME"),
                           scratch.folder.file(onePc ? QStringLiteral("state") : QStringLiteral("state-%1").arg(i)));
        benches[i].setProcessEnvironment(environment);
        benches[i].setWorkingDirectory(scratch.folder.path());
        CHECKED(startChild(benches[i], where, Presses));
    }
    QList<qint64> given;
    QString said; // what the benches warned of
    for (QProcess &bench : benches) {
        QVERIFY(bench.waitForFinished(120000));
        said += QString::fromLocal8Bit(bench.readAllStandardError());
        QCOMPARE(bench.exitCode(), 0);
        for (const QByteArray &line : bench.readAllStandardOutput().split('\n'))
            if (line.startsWith("board "))
                given << line.mid(6).toLongLong();
    }
    // Each bench numbered its boards (a press that found none at hand
    // waited for one), and no number went on two.
    QVERIFY2(given.size() >= Presses, qPrintable(QString::number(given.size())));
    QCOMPARE(QSet<qint64>(given.begin(), given.end()).size(), given.size());

    // The journal has each number with its press; the numbers not given
    // are held by the spools still, and no number is lost in between.
    QStringList onRecord;
    if (postgres) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("check"));
        db.setHostName(server.data());
        db.setUserName(QStringLiteral("bench"));
        db.setDatabaseName(QStringLiteral("line"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("SELECT board_number FROM presses WHERE board_number IS NOT NULL")));
        while (query.next())
            onRecord << query.value(0).toString();
        QVERIFY(query.exec(QStringLiteral("SELECT next_number FROM board_series")));
        QVERIFY(query.next());
        onRecord << QStringLiteral("next %1").arg(query.value(0).toLongLong());
        db.close();
    } else {
        onRecord = rows(where, QStringLiteral("SELECT board_number FROM presses WHERE board_number IS NOT NULL"));
        onRecord << QStringLiteral("next ") + rows(where, QStringLiteral("SELECT next_number FROM board_series")).value(0);
    }
    if (postgres)
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    const qint64 next = onRecord.takeLast().mid(5).toLongLong();
    // Each number given is on its press; so is the number of a press
    // refused once it had one (its mark not in the spool in time).
    QList<qint64> accounted;
    for (const QString &number : std::as_const(onRecord))
        accounted << number.toLongLong();
    const QSet<qint64> recorded(accounted.begin(), accounted.end());
    for (qint64 number : std::as_const(given))
        QVERIFY2(recorded.contains(number), qPrintable(QString::number(number)));
    accounted << heldIn(scratch.folder.file(QString()), QStringLiteral("line"));
    std::sort(accounted.begin(), accounted.end());
    QStringList wrong; // twice, or lost
    const QSet<qint64> seen(accounted.begin(), accounted.end());
    for (qint64 n = 1000; n < next; ++n)
        if (!seen.contains(n))
            wrong << QStringLiteral("lost %1").arg(n);
    for (qsizetype i = 1; i < accounted.size(); ++i)
        if (accounted.at(i) == accounted.at(i - 1))
            wrong << QStringLiteral("twice %1").arg(accounted.at(i));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u' ') + u'\n' + said));
    QCOMPARE(accounted.size(), next - 1000);
}

void BoardNumbersTest::spentWhateverThePressCameTo()
{
    JournalScratch scratch;
    CHECKED(makeJournalTables(scratch.journal()));
    CHECKED(makeSeries(scratch.journal(), nullptr, QStringLiteral("line"), 254, 1000, 5));

    // «Готово», an error, a number too wide for its place: each spends its
    // number.
    {
        JournaledBench bench;
        CHECKED(bench.open(scratch.journal()));
        bench.cycle.setBoardNumbers(bench.journal.get());
        for (const QByteArray &line : {QByteArray("true {board:line}"), QByteArray("false {board:line}"),
                                       QByteArray("true {board:line:le1}"), QByteArray("true {board:line}")}) {
            scratch.folder.writeLaunchFile("Board", line);
            int tries = 0;
            do {
                bench.window.errorReports.clear();
                CHECKED(press(bench.cycle));
            } while (bench.window.errorReports.value(0).contains(QStringLiteral("ещё не получен")) && ++tries < 20);
        }
        // The number too wide went on no board: spent, on record, not shown.
        QCOMPARE(bench.window.boards, QStringLiteral("254,255,257").split(u','));
        QVERIFY(bench.journal->finish(10000).spool.waiting == 0);
    }
    // A bench killed in the middle of a run: its number is spent too.
    scratch.folder.writeLaunchFile("Board", "sleep 30 {board:line}");
    QProcess killed;
    killed.setWorkingDirectory(scratch.folder.path());
    CHECKED(startChild(killed, scratch.journal(), 1));
    QVERIFY(killed.waitForReadyRead(20000));
    const QByteArray said = killed.readLine();
    QVERIFY2(said.startsWith("board "), said.constData());
    QTest::qWait(300); // the mark is in the spool
    killed.kill();
    QVERIFY(killed.waitForFinished());
    const qint64 killedNumber = said.mid(6).trimmed().toLongLong();

    // The next start ends the killed press on record, and never gives its
    // number, nor those it held, again.
    scratch.folder.writeLaunchFile("Board", "true {board:line}");
    {
        JournaledBench bench;
        CHECKED(bench.open(scratch.journal()));
        bench.cycle.setBoardNumbers(bench.journal.get());
        int tries = 0;
        do {
            bench.window.errorReports.clear();
            CHECKED(press(bench.cycle));
        } while (bench.window.boards.isEmpty() && ++tries < 20);
        QCOMPARE(bench.window.boards.size(), 1);
        QVERIFY(bench.window.boards.first().toLongLong() > killedNumber);
        QVERIFY(bench.journal->finish(10000).spool.waiting == 0);
    }
    QCOMPARE(rows(scratch.journal(), QStringLiteral("SELECT board_number, board_label, run_end, outcome FROM presses"
                                                    " WHERE board_number IS NOT NULL ORDER BY started_ms")),
             QStringList({QStringLiteral("254|254|exited|Готово"),
                          QStringLiteral("255|255|exited|") + rows(scratch.journal(), QStringLiteral(
                                                              "SELECT outcome FROM presses WHERE board_number = 255")).value(0),
                          QStringLiteral("256|256||Номер платы 256 не помещается в 1 байт места «{board:line:le1}». "
                                         "Программирование не начато."),
                          QStringLiteral("257|257|exited|Готово"),
                          QStringLiteral("%1|%1|interrupted|").arg(killedNumber),
                          QStringLiteral("%1|%1|exited|Готово").arg(rows(scratch.journal(), QStringLiteral(
                              "SELECT max(board_number) FROM presses")).value(0))}));
    QVERIFY(!rows(scratch.journal(), QStringLiteral("SELECT outcome FROM presses WHERE board_number = 255"))
                 .value(0)
                 .contains(QStringLiteral("Готово")));
}

void BoardNumbersTest::lineGoesOnWhileServerIsAway()
{
    JournalScratch scratch;
    PostgresServer server;
    CHECKED(server.start());
    CHECKED(makeJournalTables(server.uri()));
    CHECKED(makeSeries(server.uri(), &server, QStringLiteral("line"), 100, 10000, 6));
    scratch.folder.writeLaunchFile("Board", "true {board:line}");

    JournaledBench bench;
    CHECKED(bench.open(server.uri()));
    bench.cycle.setBoardNumbers(bench.journal.get());
    const auto pressUntilNumbered = [&bench] {
        const qsizetype before = bench.window.boards.size();
        for (int tries = 0; tries < 20 && bench.window.boards.size() == before; ++tries) {
            bench.window.errorReports.clear();
            CHECKED(press(bench.cycle));
            if (bench.window.boards.size() == before)
                QTest::qWait(200);
        }
        QCOMPARE(bench.window.boards.size(), before + 1);
    };
    CHECKED(pressUntilNumbered());
    // The bench holds what it reserved while the journal answered.
    QTRY_VERIFY_WITH_TIMEOUT(heldIn(scratch.folder.file(QStringLiteral("state")), QStringLiteral("line")).size()
                                 >= 6,
                             10000);
    server.stop();

    // Without the server it uses its block, then refuses: never a guess.
    int refusals = 0;
    for (int i = 0; i < 30 && refusals == 0; ++i) {
        bench.window.errorReports.clear();
        CHECKED(press(bench.cycle));
        if (!bench.window.errorReports.isEmpty()) {
            ++refusals;
            QVERIFY2(bench.window.errorReports.first().startsWith(QStringLiteral("Журнал не отвечает")),
                     qPrintable(bench.window.errorReports.first()));
        }
    }
    QCOMPARE(refusals, 1);
    const qsizetype withoutServer = bench.window.boards.size();
    QVERIFY2(withoutServer >= 6, qPrintable(bench.window.boards.join(u',')));

    // The server is back: numbers again, none given before.
    CHECKED(server.up());
    CHECKED(pressUntilNumbered());
    CHECKED(pressUntilNumbered());
    QSet<QString> distinct(bench.window.boards.begin(), bench.window.boards.end());
    QCOMPARE(distinct.size(), bench.window.boards.size());
    QVERIFY(bench.journal->finish(20000).spool.waiting == 0);
}

void BoardNumbersTest::seriesRunsOut_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void BoardNumbersTest::seriesRunsOut()
{
    QFETCH(bool, postgres);
    JournalScratch scratch;
    PostgresServer server;
    if (postgres)
        CHECKED(server.start());
    const QString where = postgres ? server.uri() : scratch.journal();
    CHECKED(makeJournalTables(where));
    CHECKED(makeSeries(where, postgres ? &server : nullptr, QStringLiteral("short"), 7, 11, 2));
    scratch.folder.writeLaunchFile("Board", "true {board:short:S-##}");

    JournaledBench bench;
    CHECKED(bench.open(where));
    bench.cycle.setBoardNumbers(bench.journal.get());
    QString refusal;
    for (int i = 0; i < 40 && refusal.isEmpty(); ++i) {
        bench.window.errorReports.clear();
        CHECKED(press(bench.cycle));
        const QString report = bench.window.errorReports.value(0);
        if (report.contains(QStringLiteral("ещё не получен")))
            QTest::qWait(100);
        else if (!report.isEmpty())
            refusal = report;
    }
    QCOMPARE(bench.window.boards, QStringLiteral("S-07,S-08,S-09,S-10,S-11").split(u','));
    QVERIFY2(refusal.startsWith(QStringLiteral("Номера серии «short» кончились")), qPrintable(refusal));
}

void BoardNumbersTest::seriesNotInJournal()
{
    JournalScratch scratch;
    CHECKED(makeJournalTables(scratch.journal()));
    scratch.folder.writeLaunchFile("Board", "touch ran {board:nosuch}");
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    bench.cycle.setBoardNumbers(bench.journal.get());
    QString refusal;
    for (int i = 0; i < 20 && !refusal.startsWith(QStringLiteral("В журнале нет серии")); ++i) {
        bench.window.errorReports.clear();
        CHECKED(press(bench.cycle));
        refusal = bench.window.errorReports.value(0);
        QTest::qWait(100);
    }
    QVERIFY2(refusal.startsWith(QStringLiteral("В журнале нет серии номеров «nosuch»")), qPrintable(refusal));
    QVERIFY(!QFile::exists(scratch.folder.file(QStringLiteral("ran"))));
}

void BoardNumbersTest::pressWaitsForItsNumber_data()
{
    QTest::addColumn<QString>("journal"); // "sqlite", "postgresql", "nowhere"
    QTest::addColumn<bool>("seriesHeld"); // by another session, 2 s from the press on
    QTest::addColumn<QString>("outcome"); // «Готово», or the refusal's start
    QTest::newRow("SQLite, just started") << QStringLiteral("sqlite") << false << QStringLiteral("Готово");
    QTest::newRow("PostgreSQL, just started") << QStringLiteral("postgresql") << false << QStringLiteral("Готово");
    QTest::newRow("PostgreSQL, the series held by another session")
        << QStringLiteral("postgresql") << true << QStringLiteral("Готово");
    QTest::newRow("no answer") << QStringLiteral("nowhere") << false
                               << QStringLiteral("Журнал не отвечает, а номера плат серии «line», взятые заранее, кончились.");
}

void BoardNumbersTest::pressWaitsForItsNumber()
{
    // The first press of a bench that has no numbers yet, or one that
    // another session keeps from the series longer than the hand-off: the
    // press waits for its number, with the window free, and runs; only a
    // journal that does not answer refuses it, saying so.
    QFETCH(QString, journal);
    QFETCH(bool, seriesHeld);
    QFETCH(QString, outcome);
    JournalScratch scratch;
    PostgresServer server;
    if (journal == u"postgresql")
        CHECKED(server.start());
    const QString where = journal == u"postgresql" ? server.uri()
        : journal == u"sqlite"                     ? scratch.journal()
                               : QStringLiteral("postgresql://bench@/line?host=") + scratch.folder.file(QStringLiteral("nowhere"));
    if (journal != u"nowhere") {
        CHECKED(makeJournalTables(where));
        CHECKED(makeSeries(where, journal == u"postgresql" ? &server : nullptr, QStringLiteral("line"), 1, 1000, 10));
    }
    QProcess holder;
    if (seriesHeld) {
        CHECKED(server.startSql(holder, QStringLiteral("BEGIN; SELECT * FROM board_series FOR UPDATE;"
                                                       " SELECT pg_sleep(2); COMMIT;")));
        QTRY_COMPARE_WITH_TIMEOUT(journal_records::sql(where, {QStringLiteral(
                                      "SELECT count(*) FROM pg_locks WHERE locktype = 'transactionid' AND granted"
                                      " AND pid <> pg_backend_pid()")}),
                                  QStringLiteral("1\n"), 10000);
    }
    JournaledBench bench;
    CHECKED(bench.open(where));
    bench.cycle.setBoardNumbers(bench.journal.get());
    scratch.folder.writeLaunchFile("Board", "true {board:line}");
    QElapsedTimer pressed;
    pressed.start();
    QSignalSpy finished(&bench.cycle, &ProgrammingCycle::finished);
    if (bench.cycle.start())
        QVERIFY(finished.wait(20000));
    QVERIFY2(bench.window.messageTexts().value(0).startsWith(outcome), qPrintable(bench.window.messageTexts().join(u'\n')));
    QCOMPARE(bench.window.boards.size(), outcome == u"Готово" ? 1 : 0);
    if (seriesHeld)
        QVERIFY2(pressed.elapsed() > 1000, qPrintable(QString::number(pressed.elapsed())));
    if (holder.state() != QProcess::NotRunning)
        QVERIFY(holder.waitForFinished(10000));
}

void BoardNumbersTest::everyReservationIsAnswered_data()
{
    QTest::addColumn<QString>("series");
    QTest::addColumn<qint64>("held"); // in the spool, as the keeper counted them
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("answer");
    QTest::newRow("the spool holds enough") << QStringLiteral("line") << qint64(50) << true << QStringLiteral("held");
    QTest::newRow("a block is reserved") << QStringLiteral("line") << qint64(1) << true << QStringLiteral("reserved");
    QTest::newRow("no such series") << QStringLiteral("nosuch") << qint64(0) << true << QStringLiteral("refused 2");
    QTest::newRow("used up") << QStringLiteral("spent") << qint64(0) << true << QStringLiteral("refused 3");
    QTest::newRow("the journal away") << QStringLiteral("line") << qint64(0) << false << QStringLiteral("refused 4");
}

void BoardNumbersTest::everyReservationIsAnswered()
{
    // The keeper parks a press's request for numbers until the writer
    // answers its reservation: each way a reservation can go answers once,
    // also where the spool holds enough already.
    QFETCH(QString, series);
    QFETCH(qint64, held);
    QFETCH(bool, reachable);
    QFETCH(QString, answer);
    JournalScratch scratch;
    CHECKED(makeJournalTables(scratch.journal()));
    CHECKED(makeSeries(scratch.journal(), nullptr, QStringLiteral("line"), 1, 1000, 10));
    CHECKED(makeSeries(scratch.journal(), nullptr, QStringLiteral("spent"), 1, 5, 10));
    QCOMPARE(rows(scratch.journal(), QStringLiteral("UPDATE board_series SET next_number = 6 WHERE name = 'spent'")),
             QStringList());
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(
        reachable ? scratch.journal()
                  : QStringLiteral("postgresql://bench@/line?host=") + scratch.folder.file(QStringLiteral("nowhere")),
        &error);
    QVERIFY2(target, qPrintable(error));
    JournalWriter writer(*target, Spool::pathFor(*target));
    writer.setBench(QStringLiteral("bench-1"), QStringLiteral("operator"));
    writer.start();
    QSignalSpy reserved(&writer, &JournalWriter::blockReserved);
    QSignalSpy enough(&writer, &JournalWriter::blockHeld);
    QSignalSpy refused(&writer, &JournalWriter::blockRefused);
    writer.reserveNumbers(series, held);
    QCOMPARE(reserved.size() + enough.size() + refused.size(), 1);
    QString came;
    if (!reserved.isEmpty())
        came = QStringLiteral("reserved");
    else if (!enough.isEmpty())
        came = QStringLiteral("held");
    else
        came = QStringLiteral("refused %1").arg(int(refused.first().at(1).value<BoardNumberGrant>().result));
    QCOMPARE(came, answer);
    writer.stop();
}

void BoardNumbersTest::retryGivesTheNumberAgain_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void BoardNumbersTest::retryGivesTheNumberAgain()
{
    QFETCH(bool, postgres);
    JournalScratch scratch;
    PostgresServer server;
    if (postgres)
        CHECKED(server.start());
    const QString where = postgres ? server.uri() : scratch.journal();
    CHECKED(makeJournalTables(where));
    CHECKED(makeSeries(where, postgres ? &server : nullptr, QStringLiteral("line"), 300, 10000, 5));
    CHECKED(setRule(where, postgres ? &server : nullptr, QStringLiteral("line"), QStringLiteral("retry")));
    const QByteArray fails = "sh -c 'exit 1' {board:line}", good = "true {board:line}";

    // Bench 0 of this PC: a failed press's number goes to its next press,
    // attempt after attempt, until one ends «Готово»; then a new number.
    QString n1, n2;
    {
        JournaledBench bench;
        CHECKED(bench.open(where));
        bench.journal->setBench(0);
        bench.cycle.setBoardNumbers(bench.journal.get());
        n1 = pressAs(bench, scratch.folder, fails).section(u'#', 0, 0);
        QVERIFY(!n1.isEmpty());
        QCOMPARE(pressAs(bench, scratch.folder, fails), n1 + QStringLiteral("#2"));
        QCOMPARE(pressAs(bench, scratch.folder, good), n1 + QStringLiteral("#3"));
        n2 = pressAs(bench, scratch.folder, good).section(u'#', 0, 0);
        QCOMPARE(n2.toLongLong(), n1.toLongLong() + 1);
        // A press refused once it had its number did not touch the board:
        // the next is the same attempt.
        QCOMPARE(pressAs(bench, scratch.folder, "true {board:line:le1}"), QString());
        const QString n3 = QString::number(n2.toLongLong() + 1);
        QCOMPARE(pressAs(bench, scratch.folder, fails), n3 + QStringLiteral("#1"));
        n2 = n3;
        QVERIFY(bench.journal->finish(10000).spool.waiting == 0);
    }
    // Another bench of the same PC never gets it; the bench that failed
    // gets it after its restart, with the journal away.
    {
        JournaledBench other;
        CHECKED(other.open(where));
        other.journal->setBench(1);
        other.cycle.setBoardNumbers(other.journal.get());
        const QString given = pressAs(other, scratch.folder, good);
        QVERIFY2(!given.isEmpty() && !given.startsWith(n2 + u'#'), qPrintable(given));
    }
    if (postgres)
        server.stop();
    {
        JournaledBench bench;
        CHECKED(bench.open(where));
        bench.journal->setBench(0);
        bench.cycle.setBoardNumbers(bench.journal.get());
        QCOMPARE(pressAs(bench, scratch.folder, fails), n2 + QStringLiteral("#2"));
        bench.journal->finish(postgres ? 300 : 10000);
    }
    if (postgres)
        CHECKED(server.up());

    // Killed in the middle of a retry: the next start ends that press as
    // interrupted, and the board's next attempt takes the number again.
    scratch.folder.writeLaunchFile("Board", "sh -c 'exit 1' {board:line}");
    QProcess child;
    child.setWorkingDirectory(scratch.folder.path());
    CHECKED(startChild(child, where, 1));
    QVERIFY(child.waitForFinished(30000));
    const QByteArray childSaid = child.readAllStandardOutput();
    QVERIFY2(childSaid.startsWith("board "), childSaid.constData());
    const QByteArray childNumber = childSaid.split('\n').first().mid(6);
    scratch.folder.writeLaunchFile("Board", "sleep 30 {board:line}");
    CHECKED(startChild(child, where, 1));
    QVERIFY(child.waitForReadyRead(20000));
    QCOMPARE(child.readLine().trimmed(), QByteArray("board ") + childNumber);
    QTest::qWait(300); // the mark is in the spool
    child.kill();
    QVERIFY(child.waitForFinished());
    {
        JournaledBench bench; // of no bench number, as the child
        CHECKED(bench.open(where));
        bench.cycle.setBoardNumbers(bench.journal.get());
        QCOMPARE(pressAs(bench, scratch.folder, good), QString::fromLatin1(childNumber) + QStringLiteral("#3"));
        QVERIFY(bench.journal->finish(20000).spool.waiting == 0);
    }
    // On record, every attempt of each board; the kill's as interrupted.
    const QString statement = QStringLiteral("SELECT board_number, run_end, outcome = 'Готово' FROM presses"
                                             " WHERE board_number = %1 ORDER BY started_ms")
                                  .arg(QString::fromLatin1(childNumber));
    const QStringList attempts = postgres ? serverRows(server, statement) : rows(where, statement);
    QCOMPARE(attempts.size(), 3);
    QCOMPARE(attempts.at(1).section(u'|', 1, 1), QStringLiteral("interrupted"));
    QVERIFY2(attempts.at(2).endsWith(postgres ? QStringLiteral("|true") : QStringLiteral("|1")),
             qPrintable(attempts.join(u' ')));
}

void BoardNumbersTest::retryOfTheLastNumber()
{
    // A series of one number: used up while its retry waits, and its rule
    // changed to spend meanwhile. The retry still runs, once.
    JournalScratch scratch;
    CHECKED(makeJournalTables(scratch.journal()));
    CHECKED(makeSeries(scratch.journal(), nullptr, QStringLiteral("line"), 7, 7, 1));
    CHECKED(setRule(scratch.journal(), nullptr, QStringLiteral("line"), QStringLiteral("retry")));
    const QByteArray fails = "sh -c 'exit 1' {board:line}";
    {
        JournaledBench bench;
        CHECKED(bench.open(scratch.journal()));
        bench.cycle.setBoardNumbers(bench.journal.get());
        QCOMPARE(pressAs(bench, scratch.folder, fails), QStringLiteral("7#1"));
        QCOMPARE(pressAs(bench, scratch.folder, fails), QStringLiteral("7#2"));
    }
    CHECKED(setRule(scratch.journal(), nullptr, QStringLiteral("line"), QStringLiteral("spend")));
    JournaledBench bench;
    CHECKED(bench.open(scratch.journal()));
    bench.cycle.setBoardNumbers(bench.journal.get());
    QCOMPARE(pressAs(bench, scratch.folder, fails), QStringLiteral("7#3"));
    QString refusal;
    QCOMPARE(pressAs(bench, scratch.folder, fails, &refusal), QString());
    QCOMPARE(refusal, boardNumberRefusal({BoardNumberGrant::Result::UsedUp, -1, {}}, QStringLiteral("line")));
}

QTEST_GUILESS_MAIN(BoardNumbersTest)
#include "tst_board_numbers.moc"
