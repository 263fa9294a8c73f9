// Board numbers from a terminal: series made and listed, a board's presses
// found through its index, a transcript named by a start of its id or by a
// board; over SQLite and a PostgreSQL server of the test's own.
#include "board_series.h"
#include "journal_records.h"
#include "report/journal_report.h"
#include "report/series_admin.h"

#include <QElapsedTimer>

using namespace morvelt;
using namespace journal_records;

namespace {

void backends()
{
    QTest::addColumn<QString>("backend");
}

} // namespace

class TestSeries : public QObject
{
    Q_OBJECT

private slots:
    void refusesABadSeries_data();
    void refusesABadSeries();
    void readsTheFailedRule_data();
    void readsTheFailedRule();
    void makesAndListsSeries_data();
    void makesAndListsSeries();
    void grantsOfABenchRole();
    void findsABoardsPresses_data();
    void findsABoardsPresses();
    void findsABoardThroughItsIndex_data();
    void findsABoardThroughItsIndex();
    void findsABoardAmongAMillion();
    void namesOneTranscript_data();
    void namesOneTranscript();
    void findsTheLargestNumbers_data();
    void findsTheLargestNumbers();
};

void TestSeries::refusesABadSeries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("block"); // "-": none given
    QTest::addColumn<QString>("refusal"); // empty: taken

    QTest::newRow("plain, the default block") << "LN2" << "1001" << "2000" << "-" << "";
    QTest::newRow("one number, blocks of one") << "a.b_c-1" << "0" << "0" << "1" << "";
    QTest::newRow("a name of 64") << QString(64, u'x') << "1" << "2" << "-" << "";
    QTest::newRow("a name of 65") << QString(65, u'x') << "1" << "2" << "-" << "cannot name a series";
    QTest::newRow("a slash in the name") << "LN/2" << "1" << "2" << "-" << "cannot name a series";
    QTest::newRow("Cyrillic in the name") << "Серия" << "1" << "2" << "-" << "cannot name a series";
    QTest::newRow("no name") << "" << "1" << "2" << "-" << "cannot name a series";
    QTest::newRow("FIRST after LAST") << "S" << "10" << "9" << "-" << "--from=10 is after --to=9";
    QTest::newRow("negative") << "S" << "-1" << "9" << "-" << "--from=-1: board numbers are 0 or more";
    QTest::newRow("negative last") << "S" << "1" << "-9" << "-" << "--to=-9: board numbers are 0 or more";
    QTest::newRow("a fraction") << "S" << "1.5" << "9" << "-" << "--from=1.5 is not a whole number";
    QTest::newRow("a plus") << "S" << "+1" << "9" << "-" << "--from=+1 is not a whole number";
    QTest::newRow("an exponent") << "S" << "1" << "1e3" << "-" << "--to=1e3 is not a whole number";
    QTest::newRow("blanks") << "S" << " 1" << "9" << "-" << "--from= 1 is not a whole number";
    QTest::newRow("too large") << "S" << "1" << "99999999999999999999" << "-" << "--to=99999999999999999999 is not";
    QTest::newRow("no FIRST") << "S" << "" << "9" << "-" << "--from needs a number";
    QTest::newRow("a block of 0") << "S" << "1" << "9" << "0" << "--block=0: a bench takes a block of 1";
    QTest::newRow("a block of words") << "S" << "1" << "9" << "ten" << "--block=ten is not a whole number";
    QTest::newRow("a block past an int") << "S" << "1" << "9" << "2147483648" << "--block=2147483648 is too large";
}

void TestSeries::refusesABadSeries()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, block);
    QFETCH(QString, refusal);
    QString error;
    const std::optional<NewSeries> series =
        parseNewSeries(name, first, last, block == u"-" ? QString() : block, &error);
    if (refusal.isEmpty()) {
        QVERIFY2(series, qPrintable(error));
        QCOMPARE(series->blockSize, block == u"-" ? DefaultBlockSize : block.toInt());
        QCOMPARE(series->first, first.toLongLong());
    } else {
        QVERIFY(!series);
        QVERIFY2(error.contains(refusal), qPrintable(error));
    }
}

void TestSeries::readsTheFailedRule_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("retry"); // -1: refused
    QTest::addColumn<QString>("refusal");
    QTest::newRow("retry") << "retry" << 1 << "";
    QTest::newRow("spend") << "spend" << 0 << "";
    QTest::newRow("no value") << "" << -1 << "--failed needs a value: retry or spend";
    QTest::newRow("capitals") << "RETRY" << -1 << "--failed=RETRY: give retry";
    QTest::newRow("a blank after") << "spend " << -1 << "--failed=spend : give retry";
    QTest::newRow("another word") << "reuse" << -1 << "--failed=reuse: give retry";
}

void TestSeries::readsTheFailedRule()
{
    QFETCH(QString, value);
    QFETCH(int, retry);
    QFETCH(QString, refusal);
    QString error;
    const std::optional<bool> rule = parseFailedRule(value, &error);
    QCOMPARE(rule ? int(*rule) : -1, retry);
    QVERIFY2(refusal.isEmpty() ? error.isEmpty() : error.startsWith(refusal), qPrintable(error));
}

void TestSeries::makesAndListsSeries_data()
{
    backends();
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestSeries::makesAndListsSeries()
{
    QFETCH(QString, backend);
    ScratchFolder scratch;
    const QString where = freshJournal(backend, scratch.path());
    CHECKED();
    const JournalTarget target = targetOf(where);
    QString error;
    // An empty journal (no file, no tables) gets its tables first.
    QVERIFY2(createSeries(target, {QStringLiteral("LN2"), 1001, 1100, 20}, 1'800'000'000'000, &error), qPrintable(error));
    QCOMPARE(sql(where, {QStringLiteral("SELECT value FROM morvelt_journal WHERE name = 'schema_version'")}),
             QString::number(journalSchemaVersion()) + u'\n');
    QVERIFY(!createSeries(target, {QStringLiteral("LN2"), 1, 2, 1}, 0, &error));
    QVERIFY2(error.contains(QStringLiteral("there is a series LN2 already")), qPrintable(error));
    QVERIFY2(createSeries(target, {QStringLiteral("A"), 0, 4, 5, true}, 0, &error), qPrintable(error));

    // Two blocks taken, and three of their numbers on presses (one twice).
    {
        const ScopedConnection connection(QStringLiteral("bench"));
        QSqlDatabase db = openJournalDatabase(target, connection.name(), 5000, &error);
        QCOMPARE(reserveBoardBlock(db, QStringLiteral("LN2"), 0, QStringLiteral("bench-1"), QStringLiteral("ivanov"),
                                   QDateTime(QDate(2026, 12, 1), QTime(8, 0)).toMSecsSinceEpoch())
                     .last,
                 1020);
        QCOMPARE(reserveBoardBlock(db, QStringLiteral("LN2"), 0, QStringLiteral("bench-2"), QStringLiteral("petrov"),
                                   QDateTime(QDate(2026, 12, 1), QTime(8, 1)).toMSecsSinceEpoch())
                     .first,
                 1021);
        // Each block brings the series' rule for a failed press's number.
        QCOMPARE(reserveBoardBlock(db, QStringLiteral("A"), 1, QStringLiteral("bench-1"), QStringLiteral("ivanov"), 0)
                     .retry,
                 true);
        bool retry = true;
        QVERIFY2(readSeriesRetry(db, QStringLiteral("LN2"), &retry, &error), qPrintable(error));
        QVERIFY(!retry);
    }
    CHECKED(writeRecords(where, {press(1, {}, {}, 1, board(QStringLiteral("LN2"), 1001)),
                                 press(2, {}, {}, 1, board(QStringLiteral("LN2"), 1002)),
                                 press(3, {}, {}, 1, board(QStringLiteral("LN2"), 1002)),
                                 press(4, {}, {}, 2, board(QStringLiteral("LN2"), 1021)),
                                 press(5, {}, {}, 2, board(QStringLiteral("B"), 1003))}));

    QByteArray out;
    QVERIFY2(listSeries(target, QString(), &out, &error), qPrintable(error));
    QStringList lines = QString::fromUtf8(out).split(u'\n');
    for (QString &line : lines)
        line = line.simplified();
    QCOMPARE(lines.mid(0, 3), QStringList({QStringLiteral("series first last next free left block failed made"),
                                           QStringLiteral("A 0 4 1 4 5 retry ") + QDateTime::fromMSecsSinceEpoch(0).toString(
                                               QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                           QStringLiteral("LN2 1001 1100 1041 60 20 spend ")
                                               + QDateTime::fromMSecsSinceEpoch(1'800'000'000'000)
                                                     .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}));
    QVERIFY2(listSeries(target, QStringLiteral("LN2"), &out, &error), qPrintable(error));
    QVERIFY2(out.contains("\nBlocks given out: 2, 40 numbers\n  1001…1020  bench-1  ivanov  2026-12-01 08:00:00\n"
                          "  1021…1040  bench-2  petrov  2026-12-01 08:01:00\n"),
             out.constData());
    QVERIFY2(out.contains("\nOn presses: 3 of its numbers, on 4 presses\n"), out.constData());
    QVERIFY(!listSeries(target, QStringLiteral("LN3"), &out, &error));
    QVERIFY2(error.contains(QStringLiteral("no series LN3")), qPrintable(error));

    // The rule changes later, for that series alone; a series not there is
    // refused.
    QVERIFY2(setSeriesRule(target, QStringLiteral("LN2"), true, &error), qPrintable(error));
    QVERIFY2(setSeriesRule(target, QStringLiteral("A"), false, &error), qPrintable(error));
    QCOMPARE(sql(where, {QStringLiteral("SELECT name, failed FROM board_series ORDER BY name")}),
             QStringLiteral("A|spend\nLN2|retry\n"));
    QVERIFY(!setSeriesRule(target, QStringLiteral("LN3"), true, &error));
    QVERIFY2(error.contains(QStringLiteral("no series LN3")), qPrintable(error));
}

void TestSeries::grantsOfABenchRole()
{
    // The README's roles and grants: the owner makes the tables and the
    // series; a bench reserves blocks and writes presses, and may not make a
    // series.
    ScratchFolder scratch;
    const QString where = freshJournal(QStringLiteral("postgresql"), scratch.path());
    CHECKED();
    const QString database = QUrl(where).path().mid(1);
    const auto as = [&](const QString &role) { return server().uriFor(role, database); };
    QCOMPARE(sql(where, {QStringLiteral("CREATE ROLE line_owner LOGIN"), QStringLiteral("CREATE ROLE bench_role LOGIN"),
                         QStringLiteral("CREATE SCHEMA line AUTHORIZATION line_owner"),
                         QStringLiteral("ALTER ROLE line_owner IN DATABASE %1 SET search_path = line").arg(database),
                         QStringLiteral("ALTER ROLE bench_role IN DATABASE %1 SET search_path = line").arg(database),
                         QStringLiteral("GRANT USAGE ON SCHEMA line TO bench_role"),
                         QStringLiteral("ALTER DEFAULT PRIVILEGES FOR ROLE line_owner IN SCHEMA line"
                                        " GRANT SELECT, INSERT ON TABLES TO bench_role")}),
             QString());
    QString error;
    QVERIFY2(createSeries(targetOf(as(QStringLiteral("line_owner"))), {QStringLiteral("LN2"), 1, 100, 20}, 0, &error),
             qPrintable(error));
    const auto reserve = [&] {
        const ScopedConnection connection(QStringLiteral("bench"));
        QSqlDatabase db = openJournalDatabase(targetOf(as(QStringLiteral("bench_role"))), connection.name(), 5000, &error);
        return reserveBoardBlock(db, QStringLiteral("LN2"), 0, QStringLiteral("bench-1"), QStringLiteral("operator"), 0);
    };
    // Before the grants of the README, a bench cannot take a block.
    QCOMPARE(reserve().result, BoardBlock::Result::Failed);
    // The grants of the README, by the owner.
    QCOMPARE(sql(as(QStringLiteral("line_owner")), {QStringLiteral("GRANT UPDATE (next_number) ON board_series TO bench_role"),
                                                    QStringLiteral("REVOKE INSERT ON board_series FROM bench_role")}),
             QString());
    QVERIFY(!createSeries(targetOf(as(QStringLiteral("bench_role"))), {QStringLiteral("LN3"), 1, 100, 20}, 0, &error));
    QVERIFY2(error.contains(QStringLiteral("this role may not make a series")), qPrintable(error));
    // Nor change a series but for its next number.
    QVERIFY(sql(as(QStringLiteral("bench_role")), {QStringLiteral("UPDATE board_series SET last_number = 5")})
                .contains(QStringLiteral("permission denied")));
    const BoardBlock block = reserve();
    QVERIFY2(block.result == BoardBlock::Result::Reserved, qPrintable(block.error));
    QCOMPARE(block.last, 20);
    CHECKED(writeRecords(as(QStringLiteral("bench_role")), {press(1, {}, {}, 1, board(QStringLiteral("LN2"), 1))}));
    QByteArray out;
    QVERIFY2(listSeries(targetOf(as(QStringLiteral("bench_role"))), QStringLiteral("LN2"), &out, &error),
             qPrintable(error));
    QVERIFY2(out.contains("On presses: 1 of its numbers, on 1 presses"), out.constData());
}

void TestSeries::findsABoardsPresses_data()
{
    backends();
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestSeries::findsABoardsPresses()
{
    QFETCH(QString, backend);
    ScratchFolder scratch;
    const QString where = freshJournal(backend, scratch.path());
    CHECKED();
    QList<PressRecord> records{press(1, {}, QStringLiteral("bench-a"), 0, board(QStringLiteral("LN2"), 1066), false),
                               press(2, {}, QStringLiteral("bench-b"), -1, board(QStringLiteral("LN2"), 1067)),
                               press(3, QStringLiteral("/srv/other"), QStringLiteral("bench-c"), 2,
                                     board(QStringLiteral("LN3"), 1066)),
                               press(4)};
    CHECKED(writeRecords(where, records));
    const JournalTarget target = targetOf(where);

    struct Case
    {
        QString board, series;
        QList<int> presses;
    };
    const QList<Case> cases{
        {QStringLiteral("1066"), {}, {0, 2}},
        {QStringLiteral("001066"), {}, {0, 2}},
        {QStringLiteral("LN2-001066"), {}, {0}},
        {QStringLiteral("1066"), QStringLiteral("LN3"), {2}},
        {QStringLiteral("LN2-1066"), {}, {}}, // not the label the window showed
        {QStringLiteral("5"), {}, {}},
    };
    for (const Case &c : cases) {
        QByteArray out;
        QString error;
        QVERIFY2(journalBoard(target, c.board, c.series, &out, &error), qPrintable(error));
        const QString text = QString::fromUtf8(out);
        for (int i = 0; i < records.size(); ++i)
            QVERIFY2(text.contains(records[i].id) == c.presses.contains(i), qPrintable(c.board + u'\n' + text));
        if (c.presses.isEmpty())
            QVERIFY2(text.startsWith(QStringLiteral("No press in the journal carried the board ") + c.board),
                     qPrintable(text));
    }
    QByteArray out;
    QString error;
    QVERIFY2(journalBoard(target, QStringLiteral("1066"), {}, &out, &error), qPrintable(error));
    QCOMPARE(QString::fromUtf8(out),
             QStringLiteral("2026-12-01 08:00:01  LN2  LN2-001066  bench bench-a #0  Ошибка верификации.\n"
                            "  firmware /srv/firmware/atmega8/blink.hex  SHA-256 %1\n"
                            "  press %2\n"
                            "2026-12-01 08:00:03  LN3  LN3-001066  bench bench-c #2  Готово\n"
                            "  firmware /srv/other/blink.hex  SHA-256 %1\n"
                            "  press %3\n"
                            "2 press(es) carried the board 1066.\n")
                 .arg(QStringLiteral("ab").repeated(32), records[0].id, records[2].id));
    QVERIFY(!journalBoard(target, QStringLiteral("LN-"), {}, &out, &error));
    QVERIFY2(error.contains(QStringLiteral("is not a board number or label")), qPrintable(error));
}

void TestSeries::findsABoardThroughItsIndex_data()
{
    backends();
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestSeries::findsABoardThroughItsIndex()
{
    QFETCH(QString, backend);
    ScratchFolder scratch;
    const QString where = freshJournal(backend, scratch.path());
    CHECKED();
    CHECKED(writeRecords(where, {press(1)}));
    for (const bool label : {false, true}) {
        for (const bool series : {false, true}) {
            QString statement = journalBoardStatement(label, series);
            statement.replace(QStringLiteral("board_number = ?"), QStringLiteral("board_number = 1066"));
            statement.replace(QStringLiteral("board_label = ?"), QStringLiteral("board_label = 'LN2-001066'"));
            statement.replace(QStringLiteral("board_series = ?"), QStringLiteral("board_series = 'LN2'"));
            // PostgreSQL takes the index wherever it can: the table of one
            // row would be read whole otherwise.
            const QString plan = backend == u"sqlite"
                ? sql(where, {QStringLiteral("EXPLAIN QUERY PLAN ") + statement})
                : sql(where, {QStringLiteral("SET enable_seqscan = off"), QStringLiteral("EXPLAIN ") + statement});
            QVERIFY2(plan.contains(QStringLiteral("presses_board")), qPrintable(statement + u'\n' + plan));
        }
    }
}

void TestSeries::findsABoardAmongAMillion()
{
    // A million presses, each of a board of its own; a board is found at
    // once, without the whole file being read.
    ScratchFolder scratch;
    const QString where = scratch.file(QStringLiteral("journal.sqlite"));
    CHECKED(writeRecords(where, {press(0, {}, {}, 1, board(QStringLiteral("LN2"), 0))}));
    QElapsedTimer made;
    made.start();
    QCOMPARE(sql(where, {QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)"
                                        " INSERT INTO presses (id, started_ms, ended_ms, duration_ms, host, user_name,"
                                        " folder, title, command_line, firmware_sha256, outcome, launch_file_error,"
                                        " run_end, exit_code, start_error, output_bytes, transcript_zlib,"
                                        " board_series, board_number, board_label, bench)"
                                        " SELECT printf('%08x-0000-4000-8000-000000000000', i), i * 1000, i * 1000,"
                                        " 0, 'bench-1', 'operator', '/srv/f', 'T', 'avrdude', 'ab', 'Готово', '',"
                                        " 'exited', 0, '', 0, zeroblob(200), 'LN2', i, 'LN2-' || i, 1 FROM n")}),
             QString());
    qInfo("a million presses written in %lld ms", made.elapsed());
    QElapsedTimer lookUp;
    lookUp.start();
    QByteArray out;
    QString error;
    QVERIFY2(journalBoard(targetOf(where), QStringLiteral("765432"), {}, &out, &error), qPrintable(error));
    const qint64 ms = lookUp.elapsed();
    QVERIFY2(out.contains("LN2-765432") && out.contains("1 press(es)"), out.constData());
    QVERIFY2(ms < 500, qPrintable(QString::number(ms)));
    qInfo("found in %lld ms", ms);
}

void TestSeries::namesOneTranscript_data()
{
    backends();
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestSeries::namesOneTranscript()
{
    QFETCH(QString, backend);
    ScratchFolder scratch;
    const QString where = freshJournal(backend, scratch.path());
    CHECKED();
    QList<PressRecord> records{press(1), press(2, {}, {}, 1, board(QStringLiteral("LN2"), 1066)), press(3),
                               press(4, {}, {}, 1, board(QStringLiteral("S1"), 77)),
                               press(5, {}, {}, 1, board(QStringLiteral("S2"), 77))};
    records[0].id = QStringLiteral("aaaa1111-0000-4000-8000-000000000000");
    records[1].id = QStringLiteral("aaaa2222-0000-4000-8000-000000000000");
    records[2].id = QStringLiteral("1066abcd-0000-4000-8000-000000000000");
    CHECKED(writeRecords(where, records));

    struct Case
    {
        QString which, series;
        int press;         // -1: refused
        QList<int> listed; // the candidates listed
        QString refusal;
    };
    const QList<Case> cases{
        {QStringLiteral("aaaa1"), {}, 0, {}, {}},
        {QStringLiteral("AAAA2"), {}, 1, {}, {}},
        {records[2].id, {}, 2, {}, {}},
        {QStringLiteral("aaaa"), {}, -1, {0, 1}, QStringLiteral("fits more than one press")},
        {QStringLiteral("LN2-001066"), {}, 1, {}, {}},
        {QStringLiteral("1066"), {}, -1, {1, 2}, QStringLiteral("fits more than one press")},
        {QStringLiteral("1066a"), {}, 2, {}, {}},
        {QStringLiteral("77"), {}, -1, {3, 4}, QStringLiteral("fits more than one press")},
        {QStringLiteral("77"), QStringLiteral("S2"), 4, {}, {}},
        {QStringLiteral("ffff"), {}, -1, {}, QStringLiteral("has an id that begins with ffff, nor the board number")},
        {QStringLiteral("x'; --"), {}, -1, {}, QStringLiteral("has an id that begins with")},
    };
    const JournalTarget target = targetOf(where);
    for (const Case &c : cases) {
        QByteArray out;
        QString error;
        const bool shown = journalTranscript(target, c.which, c.series, &out, &error);
        QVERIFY2(shown == (c.press >= 0), qPrintable(c.which + u' ' + error));
        if (shown) {
            QCOMPARE(QString::fromUtf8(out), records[c.press].transcript);
            continue;
        }
        QVERIFY2(error.contains(c.refusal), qPrintable(error));
        for (int i = 0; i < records.size(); ++i)
            QVERIFY2(error.contains(records[i].id) == c.listed.contains(i), qPrintable(c.which + u'\n' + error));
    }
}

void TestSeries::findsTheLargestNumbers_data()
{
    backends();
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    for (const char *backend : {"sqlite", "postgresql"}) {
        QTest::addRow("%s, 19 digits", backend) << QString::fromLatin1(backend) << "9223372036854775000"
                                                << "9223372036854775806";
        QTest::addRow("%s, 18 digits", backend) << QString::fromLatin1(backend) << "999999999999999000"
                                                << "999999999999999999";
    }
}

void TestSeries::findsTheLargestNumbers()
{
    // Every number that a series takes is one that --board and --transcript
    // find, by itself or by its label (zeros before it, as a label written
    // to more digits than it needs).
    QFETCH(QString, backend);
    QFETCH(QString, first);
    QFETCH(QString, last);
    ScratchFolder scratch;
    const QString where = freshJournal(backend, scratch.path());
    CHECKED();
    QString error;
    const std::optional<NewSeries> series = parseNewSeries(QStringLiteral("BIG"), first, last, {}, &error);
    QVERIFY2(series, qPrintable(error));
    QVERIFY2(createSeries(targetOf(where), *series, 0, &error), qPrintable(error));
    const qint64 number = series->last;
    const QString label = QStringLiteral("BIG-00") + last;
    CHECKED(writeRecords(where, {press(1, {}, {}, 1, BoardNumber{QStringLiteral("BIG"), number, label}),
                                 press(2, {}, {}, 1, BoardNumber{QStringLiteral("BIG"), series->first, {}})}));
    for (const QString &given : {last, label, QStringLiteral("000") + last}) {
        QByteArray out;
        QVERIFY2(journalBoard(targetOf(where), given, {}, &out, &error), qPrintable(error));
        QVERIFY2(out.contains(label.toUtf8()) && out.endsWith(" carried the board " + given.toUtf8() + ".\n")
                     && out.contains("\n1 press(es)"),
                 out.constData());
        QVERIFY2(journalTranscript(targetOf(where), given, {}, &out, &error), qPrintable(error));
        QCOMPARE(out, QByteArray("press at 1\n"));
    }
}

QTEST_GUILESS_MAIN(TestSeries)
#include "tst_series.moc"
