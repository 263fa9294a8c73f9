// A line's journal on PostgreSQL as the drills meet it: a bench frozen
// inside its reservation, a server that stops answering, a bench role
// without the board-number grants, older tables started by a bench role.
#include "board_series.h"
#include "journal_bench.h"
#include "journal_database.h"
#include "journal_fault.h"
#include "postgres_connection.h"
#include "scoped_connection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDriver>

using namespace morvelt;
using namespace journal_bench;

namespace {

JournalTarget targetOf(const QString &uri)
{
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(uri, &error);
    if (!target)
        qFatal("%s: %s", qPrintable(uri), qPrintable(error));
    return *target;
}

// Runs a statement as the tables' owner; each row as its columns joined
// by |.
QStringList serverRows(const PostgresServer &server, const QString &statement)
{
    QStringList out;
    const ScopedConnection connection(QStringLiteral("drill-check"));
    QString error;
    QSqlDatabase db = openJournalDatabase(targetOf(server.uri()), connection.name(), 3000, &error);
    if (!db.isOpen())
        return {error};
    QSqlQuery query(db);
    if (!query.exec(statement))
        return {query.lastError().text()};
    while (query.next()) {
        QStringList columns;
        for (int i = 0; i < query.record().count(); ++i)
            columns << query.value(i).toString();
        out << columns.join(u'|');
    }
    return out;
}

// The line's set-up: the tables, made by their owner ("bench" in the
// test's server), a series, and a bench role "clerk" with what the
// README's default privileges give it.
void setUpLine(PostgresServer &server, int block)
{
    CHECKED(server.start());
    CHECKED(makeJournalTables(server.uri()));
    CHECKED(server.sql(QStringLiteral("INSERT INTO board_series (name, first_number, last_number, next_number,"
                                      " block_size, created_ms) VALUES ('line', 1, 100000, 1, %1, 0);"
                                      " CREATE ROLE clerk LOGIN;"
                                      " GRANT SELECT, INSERT ON ALL TABLES IN SCHEMA public TO clerk;")
                           .arg(block)));
}

// Presses until a board is numbered, or some seconds have passed.
void pressUntilNumbered(JournaledBench &bench, int ms = 10000)
{
    const qsizetype before = bench.window.boards.size();
    QElapsedTimer since;
    since.start();
    while (bench.window.boards.size() == before && since.elapsed() < ms) {
        bench.window.errorReports.clear();
        CHECKED(press(bench.cycle));
        if (bench.window.boards.size() == before)
            QTest::qWait(200);
    }
    QCOMPARE(bench.window.boards.size(), before + 1);
}

// The first refusal that is not «ещё не получен» (the bench asked the
// journal, and its answer did not come within the press's hand-off).
QString settledRefusal(JournaledBench &bench)
{
    for (int i = 0; i < 50; ++i) {
        bench.window.errorReports.clear();
        press(bench.cycle);
        const QString report = bench.window.errorReports.value(0);
        if (!report.isEmpty() && !report.contains(QStringLiteral("ещё не получен")))
            return report;
        QTest::qWait(200);
    }
    return {};
}

// The process of the server that serves the connection.
qint64 backendOf(QSqlDatabase &db)
{
    QSqlQuery query(db);
    return query.exec(QStringLiteral("SELECT pg_backend_pid()")) && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

class TestLineDrills : public QObject
{
    Q_OBJECT

private slots:
    void frozenBenchHoldsUpNoOther();
    void silentServerIsGivenUp_data();
    void silentServerIsGivenUp();
    void missingBlockGrantIsLasting_data();
    void missingBlockGrantIsLasting();
    void olderTablesNameTheirOwner();
    void faultsOfTheirWords_data();
    void faultsOfTheirWords();
};

void TestLineDrills::frozenBenchHoldsUpNoOther()
{
    // A bench is frozen between its SELECT … FOR UPDATE on the series and
    // its COMMIT. The server ends its session within a few seconds, and the
    // other bench numbers throughout, with a block reserved after the
    // freeze, without one refusal.
    PostgresServer server;
    CHECKED(setUpLine(server, 30));
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("Board", "true {board:line}");
    JournaledBench bench;
    CHECKED(bench.open(server.uri()));
    bench.cycle.setBoardNumbers(bench.journal.get());
    CHECKED(pressUntilNumbered(bench));
    QTRY_COMPARE_WITH_TIMEOUT(serverRows(server, QStringLiteral("SELECT count(*) FROM board_blocks")).value(0),
                              QStringLiteral("1"), 10000);

    QProcess frozen;
    frozen.start(QStringLiteral(MORVELT_LINE_DRILL_CHILD), {server.uri(), QStringLiteral("line")});
    QVERIFY2(frozen.waitForReadyRead(10000), frozen.readAllStandardError().constData());
    QCOMPARE(frozen.readLine().trimmed(), QByteArray("held"));
    QVERIFY(::kill(pid_t(frozen.processId()), SIGSTOP) == 0);
    const auto end = qScopeGuard([&] {
        ::kill(pid_t(frozen.processId()), SIGKILL);
        ::kill(pid_t(frozen.processId()), SIGCONT);
        frozen.waitForFinished(5000);
    });
    const qint64 frozenAtMs = QDateTime::currentMSecsSinceEpoch();

    // A press every half second, as a quick line goes, for longer than
    // the freeze is let to hold the series.
    QStringList refusals;
    while (QDateTime::currentMSecsSinceEpoch() - frozenAtMs < IdleInTransactionMs + LockWaitMs + 6000) {
        bench.window.errorReports.clear();
        CHECKED(press(bench.cycle));
        refusals += bench.window.errorReports;
        QTest::qWait(500);
    }
    QVERIFY2(refusals.isEmpty(), qPrintable(refusals.join(u'\n')));
    const QStringList after = serverRows(
        server, QStringLiteral("SELECT count(*), coalesce(min(reserved_ms), 0) FROM board_blocks WHERE reserved_ms > %1")
                    .arg(frozenAtMs))
                                  .value(0)
                                  .split(u'|');
    QVERIFY2(after.value(0).toInt() > 0, "no block was reserved while the bench was frozen");
    const qint64 reservedAfter = after.value(1).toLongLong() - frozenAtMs;
    QVERIFY2(reservedAfter < IdleInTransactionMs + LockWaitMs + 3000, qPrintable(QString::number(reservedAfter)));
    QVERIFY(serverRows(server, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state ="
                                              " 'idle in transaction'"))
                .value(0)
            == u"0");
    QCOMPARE(QSet<QString>(bench.window.boards.begin(), bench.window.boards.end()).size(), bench.window.boards.size());
    QVERIFY(bench.journal->finish(20000).spool.waiting == 0);
}

void TestLineDrills::silentServerIsGivenUp_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("boundMs");
    QTest::newRow("a block of numbers") << "block" << LockWaitMs + 3000;
    QTest::newRow("records") << "records" << NoAnswerMs;
    QTest::newRow("the tables' version") << "tables" << NoAnswerMs;
}

void TestLineDrills::silentServerIsGivenUp()
{
    // The server's process of a bench's connection stands still (its
    // kernel still answers): the bench gives the connection up within its
    // bound, and says that the server does not answer, a passing fault.
    QFETCH(QString, what);
    QFETCH(int, boundMs);
    PostgresServer server;
    CHECKED(setUpLine(server, 10));
    const ScopedConnection connection(QStringLiteral("silent"));
    QString error;
    QSqlDatabase db = openJournalDatabase(targetOf(server.uri()), connection.name(), 3000, &error);
    QVERIFY2(db.isOpen() && prepareJournal(db, &error), qPrintable(error));
    const qint64 backend = backendOf(db);
    QVERIFY(backend > 0);
    QVERIFY(::kill(pid_t(backend), SIGSTOP) == 0);
    const auto resume = qScopeGuard([&] { ::kill(pid_t(backend), SIGCONT); });

    QElapsedTimer since;
    since.start();
    bool ok = false;
    if (what == u"block") {
        const BoardBlock block = reserveBoardBlock(db, QStringLiteral("line"), 0, QStringLiteral("h"),
                                                   QStringLiteral("u"), 0);
        ok = block.result != BoardBlock::Result::Failed;
        error = block.error;
        QCOMPARE(numbersRefusal(block).result, BoardNumberGrant::Result::JournalAway);
    } else if (what == u"records") {
        PressRecord record;
        record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        ok = writePresses(db, {record}, &error);
    } else {
        ok = prepareJournal(db, &error);
    }
    const qint64 tookMs = since.elapsed();
    QVERIFY(!ok);
    QVERIFY2(tookMs < boundMs + 2000, qPrintable(QString::number(tookMs)));
    QCOMPARE(journalFault(error).cause, JournalFault::Cause::Timeout);
    QVERIFY(!journalFault(error).isLasting());
}

void TestLineDrills::missingBlockGrantIsLasting_data()
{
    QTest::addColumn<QString>("grants");  // given to clerk beyond SELECT and INSERT
    QTest::addColumn<QString>("missing"); // what the refusal says to grant
    QTest::newRow("no UPDATE of the next number") << "" << "GRANT UPDATE (next_number) ON board_series TO clerk;";
    QTest::newRow("no INSERT of a block")
        << "GRANT UPDATE (next_number) ON board_series TO clerk; REVOKE INSERT ON board_blocks FROM clerk;"
        << "GRANT INSERT ON board_blocks TO clerk;";
}

void TestLineDrills::missingBlockGrantIsLasting()
{
    // The bench role may write records but not take a block: its press is
    // refused as a lasting fault, with the grant to give, never as a
    // journal that does not answer; once it is given, the bench numbers.
    QFETCH(QString, grants);
    QFETCH(QString, missing);
    PostgresServer server;
    CHECKED(setUpLine(server, 10));
    if (!grants.isEmpty())
        CHECKED(server.sql(grants));
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("Board", "touch ran {board:line}");
    JournaledBench bench;
    CHECKED(bench.open(server.uriFor(QStringLiteral("clerk"), QStringLiteral("line"))));
    bench.cycle.setBoardNumbers(bench.journal.get());
    const QString refusal = settledRefusal(bench);
    QVERIFY2(refusal.startsWith(QStringLiteral("Журнал не выдаёт номера плат серии «line»")), qPrintable(refusal));
    QVERIFY2(refusal.contains(missing), qPrintable(refusal));
    QVERIFY2(!refusal.contains(QStringLiteral("не отвечает")), qPrintable(refusal));
    QVERIFY(!QFile::exists(scratch.folder.file(QStringLiteral("ran"))));
    // Its records go in all the same.
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().spool.waiting, 0, 10000);
    QCOMPARE(bench.journal->state().fault.cause, JournalFault::Cause::None);

    CHECKED(server.sql(missing));
    CHECKED(pressUntilNumbered(bench));
    QVERIFY(QFile::exists(scratch.folder.file(QStringLiteral("ran"))));
}

void TestLineDrills::olderTablesNameTheirOwner()
{
    // Tables of an older Morvelt, and a new bench that starts as the bench
    // role: it is told that their owner, by name, must start the new
    // version once, not to grant what it has. Once the owner has, it writes.
    PostgresServer server;
    CHECKED(setUpLine(server, 10));
    CHECKED(server.sql(QStringLiteral(
        "DROP INDEX messages_kind; DROP INDEX presses_unfinished; DROP TABLE board_blocks; DROP TABLE board_series;"
        " DROP TABLE order_blocks; DROP TABLE release_files; DROP TABLE releases;"
        " ALTER TABLE presses DROP COLUMN board_series, DROP COLUMN board_number, DROP COLUMN board_label,"
        " DROP COLUMN bench, DROP COLUMN recorded, DROP COLUMN release_id, DROP COLUMN release_fingerprint;"
        " UPDATE morvelt_journal SET value = '2' WHERE name = 'schema_version';")));
    JournalScratch scratch;
    scratch.folder.writeLaunchFile("T", "true");
    JournaledBench bench;
    CHECKED(bench.open(server.uriFor(QStringLiteral("clerk"), QStringLiteral("line"))));
    CHECKED(press(bench.cycle));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().fault.cause, JournalFault::Cause::OlderJournal, 20000);
    const JournalFault fault = bench.journal->state().fault;
    QVERIFY(fault.isLasting());
    QCOMPARE(fault.owner, QStringLiteral("bench"));
    const QString remedy = faultRemedy(fault);
    QVERIFY2(remedy.contains(QStringLiteral("Владелец таблиц журнала, пользователь bench,")), qPrintable(remedy));
    QVERIFY2(!remedy.contains(QStringLiteral("INSERT")), qPrintable(remedy));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().spool.waiting, 1, 10000);

    CHECKED(makeJournalTables(server.uri()));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().fault.cause, JournalFault::Cause::None, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->state().spool.waiting, 0, 10000);
}

void TestLineDrills::faultsOfTheirWords_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<JournalFault::Cause>("cause");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("remedy"); // a part of what the window says to do

    QTest::newRow("no driver") << QStringLiteral("Qt's PostgreSQL driver is not installed (the package libqt6sql6-psql)")
                               << JournalFault::Cause::MissingDriver << QString()
                               << QStringLiteral("Установите пакет libqt6sql6-psql");
    QTest::newRow("Qt's words for no driver, once")
        << sqlErrorText(QSqlError(QStringLiteral("Driver not loaded"), QStringLiteral("Driver not loaded")))
        << JournalFault::Cause::MissingDriver << QString() << QStringLiteral("libqt6sql6-psql");
    QTest::newRow("no answer") << noAnswerError(6000, QStringLiteral("permission denied (SQLSTATE 42501)"))
                               << JournalFault::Cause::Timeout << QString() << QString();
    QTest::newRow("older tables, an owner with a quote")
        << olderJournalError(2, QStringLiteral("line \"A\""), QStringLiteral("bench"),
                             QStringLiteral("permission denied for schema line (SQLSTATE 42501)"))
        << JournalFault::Cause::OlderJournal << QStringLiteral("line \"A\"")
        << QStringLiteral("пользователь line \"A\", должен один раз запустить новую версию Morvelt");
}

void TestLineDrills::faultsOfTheirWords()
{
    QFETCH(QString, error);
    QFETCH(JournalFault::Cause, cause);
    QFETCH(QString, owner);
    QFETCH(QString, remedy);
    QVERIFY2(!error.contains(QStringLiteral("Driver not loaded Driver not loaded")), qPrintable(error));
    const JournalFault fault = journalFault(error);
    QCOMPARE(fault.cause, cause);
    QCOMPARE(fault.owner, owner);
    QVERIFY2(faultRemedy(fault).contains(remedy), qPrintable(faultRemedy(fault)));
}

QTEST_GUILESS_MAIN(TestLineDrills)
#include "tst_line_drills.moc"
