#pragma once

// What the journal's tests share: a scratch bench with its own journal and
// spool places, the cycle keeping a journal, a PostgreSQL server of the
// test's own, and reading rows back.
#include "headless_window.h"
#include "journal.h"
#include "programming_cycle.h"
#include "test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QUuid>

#include <csignal>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace journal_bench {

using namespace morvelt;

// A scratch folder for the bench, and the journal's default and spool
// places of the test's own.
struct JournalScratch
{
    ScratchFolder folder;
    QByteArray savedData = qgetenv("XDG_DATA_HOME");
    QByteArray savedState = qgetenv("XDG_STATE_HOME");

    JournalScratch()
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder.file(QStringLiteral("data"))));
        qputenv("XDG_STATE_HOME", QFile::encodeName(folder.file(QStringLiteral("state"))));
    }
    ~JournalScratch()
    {
        qputenv("XDG_DATA_HOME", savedData);
        qputenv("XDG_STATE_HOME", savedState);
    }
    QString journal() const { return folder.file(QStringLiteral("journal.sqlite")); }
};

// What the window would show: the transcripts and the messages.
using Window = HeadlessWindow;

inline void press(ProgrammingCycle &cycle)
{
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    if (cycle.start())
        QVERIFY(finished.wait(20000));
}

// Runs statements on an SQLite journal; each row as its columns joined by |.
inline QStringList rows(const QString &path, const QString &statement)
{
    QStringList out;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return {QStringLiteral("cannot open")};
        QSqlQuery query(db);
        if (!query.exec(statement))
            return {query.lastError().text()};
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            out << columns.join(u'|');
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// Moves what an SQLite file's write-ahead log holds into the file itself;
// whether that was done whole.
inline bool checkpoint(const QString &path)
{
    return rows(path, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).value(0).startsWith(QLatin1String("0|"));
}

// Records of a journal not yet in it.
inline int pendingAfter(const JournalState &state)
{
    return state.spool.waiting + state.unsafe();
}

inline int pending(const Journal &journal)
{
    return pendingAfter(journal.state());
}

inline QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// A PostgreSQL server of the test's own, on a Unix socket in a scratch
// folder, run by an ordinary user (as root, by "nobody": the server will
// not run as root), letting any local user in.
class PostgresServer
{
public:
    ~PostgresServer() { stop(); }

    void start()
    {
        QVERIFY2(m_dir.isValid(), "no temporary folder");
        const QStringList found = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(!found.isEmpty(), "PostgreSQL is not installed");
        m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(found.last());
        QVERIFY(::chmod(QFile::encodeName(m_dir.path()), 0755) == 0);
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            QVERIFY(QDir().mkpath(data()));
            QVERIFY(::chown(QFile::encodeName(data()), nobody->pw_uid, nobody->pw_gid) == 0);
            m_asUser = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
        }
        CHECKED(run({m_bin + QStringLiteral("initdb"), QStringLiteral("-D"), data(), QStringLiteral("--auth=trust"),
                     QStringLiteral("-U"), QStringLiteral("bench"), QStringLiteral("-E"), QStringLiteral("UTF8")}));
        CHECKED(up());
        CHECKED(run({m_bin + QStringLiteral("createdb"), QStringLiteral("-h"), data(), QStringLiteral("-U"),
                     QStringLiteral("bench"), QStringLiteral("line")}));
    }
    void up()
    {
        run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), data(), QStringLiteral("-w"), QStringLiteral("-l"),
             data() + QStringLiteral("/log"), QStringLiteral("-o"),
             QStringLiteral("-k %1 -c listen_addresses=''").arg(data()), QStringLiteral("start")});
        m_running = true;
    }
    void stop()
    {
        if (m_running)
            run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), data(), QStringLiteral("-w"),
                 QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
        m_running = false;
    }
    QString uri() const { return QStringLiteral("postgresql://bench@/line?host=") + data(); }
    QString uriFor(const QString &user, const QString &database) const
    {
        return QStringLiteral("postgresql://%1@/%2?host=%3").arg(user, database, data());
    }
    // Runs SQL on the database "line" as the owner of the tables.
    void sql(const QString &statements)
    {
        CHECKED(run({QStringLiteral("psql"), QStringLiteral("-h"), data(), QStringLiteral("-U"), QStringLiteral("bench"),
                     QStringLiteral("-d"), QStringLiteral("line"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                     QStringLiteral("-c"), statements}));
    }
    // Runs SQL as the owner in a session of its own that goes on by itself.
    void startSql(QProcess &session, const QString &statements)
    {
        const QStringList line = m_asUser
            + QStringList{QStringLiteral("psql"), QStringLiteral("-h"), data(), QStringLiteral("-U"),
                          QStringLiteral("bench"), QStringLiteral("-d"), QStringLiteral("line"),
                          QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), statements};
        session.start(line.first(), line.mid(1));
        QVERIFY2(session.waitForStarted(), qPrintable(session.errorString()));
    }
    // The server and each of its sessions stop answering, or go on again.
    void hang(bool hung)
    {
        QFile pidFile(data() + QStringLiteral("/postmaster.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readLine().trimmed().toLongLong());
        QVERIFY(pid > 0);
        QVERIFY(::kill(-pid, hung ? SIGSTOP : SIGCONT) == 0 || ::kill(pid, hung ? SIGSTOP : SIGCONT) == 0);
    }
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }

private:
    void run(const QStringList &command)
    {
        QProcess process;
        const QStringList line = m_asUser + command;
        process.start(line.first(), line.mid(1));
        QVERIFY2(process.waitForFinished(60000), qPrintable(command.join(u' ')));
        QVERIFY2(process.exitCode() == 0,
                 qPrintable(command.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAllStandardError())));
    }

    QTemporaryDir m_dir;
    QString m_bin;
    QStringList m_asUser;
    bool m_running = false;
};

// The cycle with a window stand-in, keeping its journal at `target`.
struct JournaledBench
{
    Window window;
    ProgrammingCycle cycle{window};
    std::optional<JournalTarget> target;
    std::unique_ptr<Journal> journal;

    void open(const QString &where)
    {
        QString error;
        target = parseJournalTarget(where, &error);
        QVERIFY2(target, qPrintable(error));
        journal = Journal::open(*target, &error);
        QVERIFY2(journal, qPrintable(error));
        cycle.setObserver(journal.get());
    }
};

// A first start on a journal, which makes its tables, and ends.
inline void makeJournalTables(const QString &where)
{
    JournalScratch scratch;
    JournaledBench first;
    CHECKED(first.open(where));
    QTRY_VERIFY_WITH_TIMEOUT(first.journal->state().checked, 20000);
    QCOMPARE(first.journal->state().fault.cause, JournalFault::Cause::None);
}

// A series of the journal, made as a terminal would.
inline void makeSeries(const QString &where, PostgresServer *server, const QString &name, qint64 first, qint64 last,
                int block)
{
    const QString statement = QStringLiteral("INSERT INTO board_series (name, first_number, last_number, next_number,"
                                             " block_size, created_ms) VALUES ('%1', %2, %3, %2, %4, 0)")
                                  .arg(name)
                                  .arg(first)
                                  .arg(last)
                                  .arg(block);
    if (server) {
        CHECKED(server->sql(statement));
    } else {
        QCOMPARE(rows(where, statement), QStringList());
    }
}

// Starts the headless bench of journal_child for `presses` presses.
inline void startChild(QProcess &child, const QString &target, int presses)
{
    child.start(QStringLiteral(MORVELT_JOURNAL_CHILD), {target, QString::number(presses)});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
}

} // namespace journal_bench
