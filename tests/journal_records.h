#pragma once

// Journals of known records for the reading tests, in an SQLite file or in
// a database of a PostgreSQL server of the test's own.
#include "journal_bench.h"
#include "journal_database.h"
#include "scoped_connection.h"

namespace journal_records {

using namespace morvelt;
using journal_bench::PostgresServer;

// One server for the whole test program, started at its first use.
inline PostgresServer &server()
{
    static std::unique_ptr<PostgresServer> running;
    if (!running) {
        running = std::make_unique<PostgresServer>();
        running->start();
    }
    return *running;
}

// A journal of its own for one test: "sqlite" (a file in `folder`, not made
// yet) or "postgresql" (an empty database).
inline QString freshJournal(const QString &backend, const QString &folder)
{
    static int databases = 0;
    if (backend == u"sqlite")
        return folder + QStringLiteral("/journal-%1.sqlite").arg(++databases);
    const QString name = QStringLiteral("reading%1").arg(++databases);
    server().sql(QStringLiteral("CREATE DATABASE ") + name);
    return server().uriFor(QStringLiteral("bench"), name);
}

inline JournalTarget targetOf(const QString &where)
{
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(where, &error);
    return target.value_or(JournalTarget{});
}

// Writes the records as a bench's writer does, the tables first.
inline void writeRecords(const QString &where, const QList<PressRecord> &records)
{
    const ScopedConnection connection(QStringLiteral("test-writer"));
    QString error;
    QSqlDatabase db = openJournalDatabase(targetOf(where), connection.name(), 5000, &error);
    QVERIFY2(db.isOpen(), qPrintable(error));
    QVERIFY2(prepareJournal(db, &error), qPrintable(error));
    for (const PressRecord &record : records)
        QVERIFY2(writePress(db, record, &error), qPrintable(error));
}

// Runs statements on the journal, as its owner; the first value of the
// last, or the error.
inline QString sql(const QString &where, const QStringList &statements)
{
    const ScopedConnection connection(QStringLiteral("test-sql"));
    QString error;
    QSqlDatabase db = openJournalDatabase(targetOf(where), connection.name(), 5000, &error);
    if (!db.isOpen())
        return QStringLiteral("refused: ") + error;
    QString value;
    for (const QString &statement : statements) {
        QSqlQuery query(db);
        if (!query.exec(statement))
            return QStringLiteral("refused: ") + query.lastError().text();
        value.clear();
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            value += columns.join(u'|') + u'\n';
        }
    }
    return value;
}

// A press of a known moment (seconds after 2026-12-01 08:00 local time),
// folder, bench and board.
inline PressRecord press(int second, const QString &folder = QStringLiteral("/srv/firmware/atmega8"),
                         const QString &host = QStringLiteral("bench-1"), int bench = 1, const BoardNumber &board = {},
                         bool done = true)
{
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.startedMs = QDateTime(QDate(2026, 12, 1), QTime(8, 0)).toMSecsSinceEpoch() + qint64(second) * 1000;
    record.endedMs = record.startedMs + 700;
    record.host = host;
    record.bench = bench;
    record.user = QStringLiteral("operator");
    record.folder = folder.isEmpty() ? QStringLiteral("/srv/firmware/atmega8") : folder;
    record.title = QStringLiteral("Стенд");
    record.commandLine = QStringLiteral("avrdude -c usbasp -p m8 -U flash:w:blink.hex:i");
    record.firmware = {{QStringLiteral("flash"), QStringLiteral("w"), record.folder + QStringLiteral("/blink.hex"), 13,
                        QStringLiteral("ab").repeated(32), {}}};
    record.messages = {done ? ShownMessage{QStringLiteral("information"), QStringLiteral("Готово")}
                            : ShownMessage{QStringLiteral("error"), QStringLiteral("Ошибка верификации.")}};
    record.runEnd = QStringLiteral("exited");
    record.exitCode = done ? 0 : 1;
    record.transcript = QStringLiteral("press at %1\n").arg(second);
    record.board = board;
    return record;
}

inline BoardNumber board(const QString &series, qint64 number)
{
    return {series, number, QStringLiteral("%1-%2").arg(series).arg(number, 6, 10, QLatin1Char('0'))};
}

} // namespace journal_records
