// Reading back a line's journal of a million presses, on SQLite and on a
// PostgreSQL server of the bench's own: the report, a week of it, and one
// board's presses, each beside its floor: one scan of the report's index in
// the database's own shell, the same statements there, the program's own
// start.
#include "report_bench.h"

#include "bench_support.h"
#include "journal/journal_database.h"
#include "journal/scoped_connection.h"
#include "postgres_server.h"
#include "report/journal_report.h"
#include "report/press_scan.h"
#include "report/report_statements.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace morvelt;

namespace {

constexpr int Presses = 1000000;

// Five years of a line, one press every 158 s: two PCs of two benches
// each; three boards made in turns, each bench on one of them a quarter at a
// time, a new firmware every half a year; three operators in eight-hour
// shifts. Board numbers from the second year on, each bench taking blocks
// of 100 of its board's series. Of 1000 presses 940 «Готово», 30 fail
// verification, 15 find no programmer, 10 no controller, 3 are aborted, 1
// is cut short by Morvelt being killed, 1 finds no launch file. Each
// transcript is the same typical run, compressed as the writer does.
// Written in one statement, the same on both databases.
QString pressesStatement()
{
    return QStringLiteral(
               "INSERT INTO presses (id, started_ms, ended_ms, duration_ms, host, user_name, folder, title,"
               " command_line, firmware_sha256, outcome, launch_file_error, run_end, exit_code, start_error,"
               " output_bytes, transcript_zlib, board_series, board_number, board_label, bench)"
               " WITH RECURSIVE n(i) AS (SELECT CAST(0 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < %1),"
               " r AS (SELECT i, i % 4 AS b, (i / 50000 + i % 4) % 3 AS p, i / 100000 AS rev,"
               " (i * 2654435761) % 4294967296 AS h, 1640995200000 + i * 157680 AS t FROM n),"
               " s AS (SELECT r.*, h % 1000 AS roll,"
               " CAST(((i / 4) / 100 * 4 + b) * 100 + (i / 4) % 100 + 1000 AS TEXT) AS num FROM r)"
               " SELECT substr('0000000000' || h, length(CAST(h AS TEXT)) + 1) || '-0000-4000-8000-'"
               " || substr('000000000000' || i, length(CAST(i AS TEXT)) + 1),"
               " t, t + 2500 + roll, 2500 + roll, 'line-pc-' || (b / 2 + 1),"
               " CASE (t / 28800000) % 3 WHEN 0 THEN 'ivanov' WHEN 1 THEN 'petrova' ELSE 'sidorov' END,"
               " '/srv/firmware/' || CASE p WHEN 0 THEN 'relay-board' WHEN 1 THEN 'motor-driver' ELSE 'sensor-hub' END,"
               " 'Линия 2', 'avrdude -c usbasp -p m8 -U flash:w:board.hex:i',"
               " 'e3b0c44298fc1c149afbf4c8996fb924' || p || CASE WHEN rev < 10 THEN '0' ELSE '' END || rev"
               " || '7ae41e4649b934ca495991b7852b8',"
               " CASE WHEN roll < 940 THEN 'Готово' WHEN roll < 970 THEN 'Ошибка верификации.'"
               " WHEN roll < 985 THEN 'Программатор USBasp не обнаружен.'"
               " WHEN roll < 995 THEN 'Программируемый контроллер не обнаружен.'"
               " WHEN roll < 999 THEN '' ELSE 'В папке нет файла avrdude.conf.' END,"
               " CASE WHEN roll >= 999 THEN 'В папке нет файла avrdude.conf.' ELSE '' END,"
               " CASE WHEN roll < 995 THEN 'exited' WHEN roll < 998 THEN 'aborted'"
               " WHEN roll < 999 THEN 'interrupted' ELSE '' END,"
               " CASE WHEN roll < 940 THEN 0 WHEN roll < 995 THEN 1 ELSE -1 END, '', 2757, ?,"
               " CASE WHEN i < 200000 THEN '' ELSE 'LN' || (p + 1) END,"
               " CASE WHEN i < 200000 THEN NULL ELSE CAST(num AS BIGINT) END,"
               " CASE WHEN i < 200000 THEN '' ELSE 'LN' || (p + 1) || '-' || substr('0000000' || num, length(num) + 1) END,"
               " b % 2 + 1 FROM s")
        .arg(Presses - 1);
}

// Each press's message and firmware, from the press.
const QStringList &detailStatements()
{
    static const QStringList statements{
        QStringLiteral("INSERT INTO messages (press_id, position, kind, text, detail)"
                       " SELECT id, 0, CASE WHEN outcome = 'Готово' THEN 'information' ELSE 'error' END, outcome, ''"
                       " FROM presses WHERE outcome <> '' AND launch_file_error = ''"),
        QStringLiteral("INSERT INTO firmware (press_id, position, memory, operation, path, size, sha256, error)"
                       " SELECT id, 0, 'flash', 'w', folder || '/board.hex', 12345, firmware_sha256, '' FROM presses"),
    };
    return statements;
}

void exec(QSqlDatabase &db, const QString &statement, const QVariantList &values = {})
{
    // PostgreSQL prepares no VACUUM: a statement without values runs as it
    // stands.
    QSqlQuery query(db);
    if (!values.isEmpty()) {
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
    }
    if (!(values.isEmpty() ? query.exec(statement) : query.exec()))
        qFatal("%s: %s", qPrintable(statement.left(80)), qPrintable(query.lastError().text()));
}

QVariant firstValue(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next())
        qFatal("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
    return query.value(0);
}

// Fills the journal at `where` (tables made as a bench makes them) in one
// transaction; a board number pressed half way through the five years.
qint64 fill(const JournalTarget &target, const QString &transcriptFile)
{
    QFile typical(transcriptFile);
    if (!typical.open(QIODevice::ReadOnly))
        qFatal("%s: %s", qPrintable(transcriptFile), qPrintable(typical.errorString()));
    const QByteArray transcript = compressedTranscript(
        QStringLiteral("Командная строка:\navrdude -c usbasp -p m8 -U flash:w:board.hex:i\n\n")
        + QString::fromUtf8(typical.readAll()));
    const ScopedConnection connection(QStringLiteral("fill"));
    QString error;
    QSqlDatabase db = openJournalDatabase(target, connection.name(), 60000, &error);
    if (!db.isOpen() || !prepareJournal(db, &error))
        qFatal("%s", qPrintable(error));
    const bool sqlite = target.kind == JournalTarget::Kind::SQLite;
    QElapsedTimer clock;
    clock.start();
    if (sqlite) {
        exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
        exec(db, QStringLiteral("PRAGMA cache_size=-2000000"));
    }
    db.transaction();
    exec(db, pressesStatement(), {transcript});
    for (const QString &statement : detailStatements())
        exec(db, statement);
    if (!db.commit())
        qFatal("%s", qPrintable(db.lastError().text()));
    if (sqlite) {
        exec(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    } else {
        // What autovacuum does to a table of years.
        exec(db, QStringLiteral("VACUUM ANALYZE"));
    }
    const qint64 board = firstValue(db, QStringLiteral("SELECT board_number FROM presses WHERE id LIKE '%-000000500001'"))
                             .toLongLong();
    std::fprintf(stderr, "%d presses written in %.1f s\n", Presses, clock.nsecsElapsed() / 1e9);
    return board;
}

// The report's statements as the server's own shell runs them, over the
// whole journal: the presses streamed out, the errors counted.
QString shellReport()
{
    const QString everything = QStringLiteral("1 = 1");
    return QStringList{QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL jit = off"),
                       QStringLiteral("COPY (%1) TO STDOUT").arg(pressScanStatement(journalSchemaVersion(), everything)),
                       reportStatements(journalSchemaVersion(), everything).errors, QStringLiteral("COMMIT")}
               .join(QStringLiteral(";\n"))
        + u';';
}

// One scan of the report's index, reading from each of its entries every
// column that the report reads: the floor for reading what it reads.
QString shellScan(bool sqlite)
{
    return QStringLiteral("%1SELECT count(*), sum(length(folder) + length(firmware_sha256) + length(host) + bench"
                          " + length(user_name) + length(board_series) + coalesce(board_number, 0)"
                          " + length(board_label) + started_ms + length(outcome) + length(run_end)"
                          " + length(launch_file_error)) FROM presses%2;")
        .arg(sqlite ? QString() : QStringLiteral("SET jit = off; SET enable_seqscan = off; "),
             sqlite ? QStringLiteral(" INDEXED BY presses_report") : QString());
}

QString shellBoard(qint64 board)
{
    return journalBoardStatement(false, false).replace(u'?', QString::number(board)) + u';';
}

double seconds(const QString &program, const QStringList &arguments, const QStringList &environment = {})
{
    QProcess process;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : environment)
        variables.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(variables);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    process.waitForFinished(-1);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const QByteArray out = process.readAllStandardOutput();
    if (process.exitCode() != 0 || out.isEmpty())
        qFatal("%s: %s", qPrintable(program), process.readAllStandardError().constData());
    return elapsed;
}

struct Pair
{
    Stats ours, reference;
    double ratio() const { return ours.median / reference.median; }
};

// Runs ours and the reference in turns, `times` each.
Pair sideBySide(int times, const std::function<double()> &ours, const std::function<double()> &reference)
{
    QList<double> o, r;
    for (int i = 0; i < times; ++i) {
        o << ours();
        r << reference();
    }
    return {stats(o), stats(r)};
}

QString ms(double seconds)
{
    return QStringLiteral("%1 ms").arg(seconds * 1000, 0, 'f', seconds < 0.1 ? 1 : 0);
}

} // namespace

int journalFill(const char *where, const char *transcriptFile)
{
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(QString::fromLocal8Bit(where), &error);
    if (!target)
        qFatal("%s", qPrintable(error));
    std::printf("%lld\n", fill(*target, QString::fromLocal8Bit(transcriptFile)));
    return 0;
}

int journalReportScale(const char *morvelt, const char *transcriptFile, const QString &backend)
{
    const QString program = QString::fromLocal8Bit(morvelt);
    QTemporaryDir scratch;
    const QStringList environment{QStringLiteral("XDG_STATE_HOME=") + scratch.filePath(QStringLiteral("state")),
                                  QStringLiteral("XDG_DATA_HOME=") + scratch.filePath(QStringLiteral("data")),
                                  QStringLiteral("XDG_CONFIG_HOME=") + scratch.filePath(QStringLiteral("config"))};
    std::unique_ptr<BenchPostgres> server;
    QString where, shell, name;
    QStringList shellArguments;
    if (backend == u"sqlite") {
        where = scratch.filePath(QStringLiteral("line.sqlite"));
        shell = QStringLiteral("sqlite3");
        shellArguments = {where};
        name = QStringLiteral("SQLite");
    } else {
        server = std::make_unique<BenchPostgres>();
        where = server->uri();
        shell = server->psqlProgram();
        shellArguments = {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                          QStringLiteral("-h"), server->data(), QStringLiteral("-U"), QStringLiteral("bench"),
                          QStringLiteral("-d"), QStringLiteral("line"), QStringLiteral("-c")};
        name = QStringLiteral("PostgreSQL");
    }
    // Filled by a process of its own, which ends with its caches: a large
    // process would make each one that this one starts slower to start.
    QProcess filler;
    filler.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    filler.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("journal-fill"), where, QString::fromLocal8Bit(transcriptFile)});
    filler.waitForFinished(-1);
    bool filled = false;
    const qint64 board = filler.readAllStandardOutput().trimmed().toLongLong(&filled);
    if (filler.exitStatus() != QProcess::NormalExit || filler.exitCode() != 0 || !filled)
        return 1;
    const QString journal = QStringLiteral("--journal=") + where;

    const bool sqlite = backend == u"sqlite";
    const QString shellName = QFileInfo(shell).fileName();
    // A first reading of each, that brings the files into the page cache.
    const auto report = [&] { return seconds(program, {QStringLiteral("--report"), journal}, environment); };
    const auto shellReportRun = [&] { return seconds(shell, shellArguments + QStringList{shellReport()}); };
    const auto scan = [&] { return seconds(shell, shellArguments + QStringList{shellScan(sqlite)}); };
    report();
    scan();
    if (sqlite) {
        const Pair reports = sideBySide(5, report, scan);
        row(QStringLiteral("`--report` over 1 000 000 records, %1 (median of 5)").arg(name), ms(reports.ours.median),
            QStringLiteral("%1 %2, one scan of its index").arg(ms(reports.reference.median), shellName),
            reports.ratio(), QStringLiteral("≤ 1.5×"), reports.ratio() <= 1.5);
    } else {
        shellReportRun();
        QList<double> o, r, i;
        for (int time = 0; time < 5; ++time) {
            o << report();
            r << shellReportRun();
            i << scan();
        }
        const Stats ours = stats(o), same = stats(r), index = stats(i);
        row(QStringLiteral("`--report` over 1 000 000 records, %1 (median of 5)").arg(name), ms(ours.median),
            QStringLiteral("%1 %2, same statements").arg(ms(same.median), shellName), ours.median / same.median,
            QStringLiteral("≤ 1.5×"), ours.median / same.median <= 1.5);
        row(QStringLiteral("`--report` over 1 000 000 records, %1, against a scan (median of 5)").arg(name),
            ms(ours.median), QStringLiteral("%1 %2, one scan of its index").arg(ms(index.median), shellName),
            ours.median / index.median, QStringLiteral("≤ 1.5×"), ours.median / index.median <= 1.5);
    }

    // A week of the five years: what a week costs, not what the years do.
    // Each report costs the program's start, the connection and its
    // statements whatever it reads: that, a report of a week with no press,
    // is taken from both, and what is left of the week's is to be its share.
    const auto reportOf = [&](const QString &since, const QString &until) {
        return seconds(program, {QStringLiteral("--report"), QStringLiteral("--since=") + since,
                                 QStringLiteral("--until=") + until, journal},
                       environment);
    };
    QList<double> weekTimes, emptyTimes, wholeTimes;
    for (int time = 0; time < 5; ++time) {
        weekTimes << reportOf(QStringLiteral("2024-03-04"), QStringLiteral("2024-03-10"));
        emptyTimes << reportOf(QStringLiteral("2031-03-03"), QStringLiteral("2031-03-09"));
        wholeTimes << report();
    }
    const Stats week = stats(weekTimes), empty = stats(emptyTimes), whole = stats(wholeTimes);
    const double weekShare = (week.median - empty.median) / (whole.median - empty.median);
    row(QStringLiteral("`--report` of one week of 1 000 000 records, %1, beyond a report of an empty week (median of 5)")
            .arg(name),
        QStringLiteral("%1 − %2").arg(ms(week.median), ms(empty.median)),
        QStringLiteral("%1 the whole report − %2").arg(ms(whole.median), ms(empty.median)), weekShare,
        QStringLiteral("≤ 0.05× (a week is 0.4% of the records)"), weekShare <= 0.05);

    // On SQLite the look-up is against the program's own start, which is
    // Qt's; on PostgreSQL against the server's shell.
    const auto lookUp = [&] {
        return seconds(program, {QStringLiteral("--board=%1").arg(board), journal}, environment);
    };
    const auto version = [&] { return seconds(program, {QStringLiteral("--version")}, environment); };
    const auto shellLookUp = [&] { return seconds(shell, shellArguments + QStringList{shellBoard(board)}); };
    const Pair boards = sqlite ? sideBySide(21, lookUp, version) : sideBySide(21, lookUp, shellLookUp);
    row(QStringLiteral("`--board=N` over 1 000 000 records, %1 (median of 21)").arg(name), ms(boards.ours.median),
        sqlite ? QStringLiteral("%1 `morvelt --version`").arg(ms(boards.reference.median))
               : QStringLiteral("%1 %2, same statement").arg(ms(boards.reference.median), shellName),
        boards.ratio(), QStringLiteral("≤ 1.5×"), boards.ratio() <= 1.5);
    return 0;
}
