// How fast a bench catches up once its PostgreSQL journal is back after an
// outage: the records its spool holds, written into the journal, beside
// psql's \copy of the same rows.
#include "journal_bench.h"

#include "bench_support.h"
#include "journal_database.h"
#include "journal_writer.h"
#include "postgres_server.h"
#include "spool.h"
#include "spool_keeper.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

using namespace morvelt;

namespace {

constexpr int Records = 10000;

// A press as a shift leaves it: a typical avrdude run, its messages and
// firmware file.
PressRecord typicalPress(int i)
{
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = 1765800000000 + qint64(i) * 30000;
    record.endedMs = record.startedMs + 2500;
    record.host = QStringLiteral("bench-2");
    record.bench = 0;
    record.user = QStringLiteral("operator");
    record.folder = QStringLiteral("/home/operator/firmware/ln2");
    record.title = QStringLiteral("Плата LN2");
    record.commandLine = QStringLiteral("avrdude -c usbasp -p m8 -U flash:w:ln2.hex:i -U eeprom:w:0x2a,0x04:m");
    record.titleBytes = record.title.toUtf8();
    record.commandLineBytes = record.commandLine.toUtf8();
    record.firmware = {{QStringLiteral("flash"), QStringLiteral("w"), record.folder + QStringLiteral("/ln2.hex"), 12345,
                        QString(64, u'c'), {}}};
    const bool good = i % 20 != 0;
    record.messages = {{good ? QStringLiteral("information") : QStringLiteral("error"),
                        good ? QStringLiteral("Готово") : QStringLiteral("Ошибка верификации."),
                        good ? QString() : QStringLiteral("avrdude: verification error, first mismatch at byte 0x0010")}};
    record.runEnd = QStringLiteral("exited");
    record.exitCode = good ? 0 : 1;
    QString transcript = QStringLiteral("Командная строка:\n") + record.commandLine + u'\n';
    for (int line = 0; line < 40; ++line)
        transcript += QStringLiteral("avrdude: %1 bytes of flash written, line %2 of a typical run\n").arg(i).arg(line);
    record.outputBytes = transcript.size();
    record.transcript = transcript;
    record.board = {QStringLiteral("LN2"), 1000 + i, QString::number(1000 + i)};
    return record;
}

// Fills the spool as a shift without its journal would, but at once.
void fillSpool(const QString &path)
{
    QString error;
    {
        Spool spool;
        if (!spool.open(path, QStringLiteral("make"), &error))
            qFatal("the spool: %s", qPrintable(error));
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("the spool: %s", qPrintable(db.lastError().text()));
        db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("INSERT INTO spool (id, record) VALUES (?, ?)"));
        for (int i = 0; i < Records; ++i) {
            const PressRecord record = typicalPress(i);
            query.bindValue(0, record.id);
            query.bindValue(1, QString::fromUtf8(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact)));
            if (!query.exec())
                qFatal("the spool: %s", qPrintable(query.lastError().text()));
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
}

int spoolSize(const QString &path)
{
    Spool spool;
    QString error;
    return spool.open(path, QStringLiteral("count"), &error) ? spool.size() : -1;
}

} // namespace

int journalCatchUp()
{
    QTemporaryDir dir;
    qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    BenchPostgres server;
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(server.uri(), &error);
    {
        QSqlDatabase db = openJournalDatabase(*target, QStringLiteral("tables"), 5000, &error);
        if (!db.isOpen() || !prepareJournal(db, &error))
            qFatal("the journal: %s", qPrintable(error));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tables"));
    const QString spoolPath = Spool::pathFor(*target);
    fillSpool(spoolPath);

    // The writer, as it finds the journal back: everything the spool holds,
    // each batch taken out of the spool by its keeper, as on a bench (there
    // on threads of their own; here on one, the hand-offs queued).
    double ours = 0;
    {
        SpoolKeeper keeper(spoolPath);
        JournalWriter writer(*target, spoolPath);
        QObject::connect(&writer, &JournalWriter::leave, &keeper, &SpoolKeeper::leave, Qt::QueuedConnection);
        QObject::connect(&keeper, &SpoolKeeper::tookOut, &writer, &JournalWriter::tookOut, Qt::QueuedConnection);
        QEventLoop loop;
        QObject::connect(&keeper, &SpoolKeeper::stateChanged, &loop, [&](const SpoolState &state) {
            if (state.waiting == 0 && state.inDanger == 0)
                loop.quit();
        });
        keeper.start();
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        writer.start();
        loop.exec();
        ours = clock.nsecsElapsed() / 1e9;
        writer.stop();
    }
    const int left = spoolSize(spoolPath);

    // The same rows, out and in again by psql.
    const QString shared = server.shared();
    const QStringList tables{QStringLiteral("presses"), QStringLiteral("messages"), QStringLiteral("firmware")};
    QStringList out, in;
    for (const QString &table : tables) {
        out << QStringLiteral("-c") << QStringLiteral("\\copy %1 TO '%2/%1.copy'").arg(table, shared);
        in << QStringLiteral("-c") << QStringLiteral("\\copy %1 FROM '%2/%1.copy'").arg(table, shared);
    }
    server.runAsIs(server.psql(out));
    server.runAsIs(server.psql({QStringLiteral("-c"), QStringLiteral("TRUNCATE presses, messages, firmware")}));
    QElapsedTimer clock;
    clock.start();
    server.runAsIs(server.psql(in));
    const double reference = clock.nsecsElapsed() / 1e9;

    const double ratio = ours / reference;
    const double rate = Records / ours;
    row(QStringLiteral("Catch-up: 10 000 spooled records written into PostgreSQL after an outage"),
        QStringLiteral("%1 ms, %2 records/s%3")
            .arg(ours * 1000, 0, 'f', 0)
            .arg(rate, 0, 'f', 0)
            .arg(left == 0 ? QString() : QStringLiteral(", %1 left in the spool").arg(left)),
        QStringLiteral("%1 ms psql \\copy of the same rows").arg(reference * 1000, 0, 'f', 0), ratio,
        QStringLiteral("≤ 5× and ≥ 2000 records/s"), ratio <= 5 && rate >= 2000 && left == 0);
    return 0;
}
