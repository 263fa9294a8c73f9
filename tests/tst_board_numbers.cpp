// Board numbers: where a command line asks for one, what it is given, and
// that no number is ever given twice, across benches, outages and kills.
#include "board_placeholder.h"
#include "journal_bench.h"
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
        QTest::qWait(300);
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

QTEST_GUILESS_MAIN(BoardNumbersTest)
#include "tst_board_numbers.moc"
