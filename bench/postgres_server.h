#pragma once

// A PostgreSQL server of the benchmark's own, as the tests start theirs: a
// scratch cluster on a Unix socket, run by an ordinary user (by "nobody"
// when the benchmark runs as root), letting local users in.
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

class BenchPostgres
{
public:
    BenchPostgres()
    {
        const QStringList found =
            QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (found.isEmpty())
            qFatal("PostgreSQL is not installed");
        m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(found.last());
        ::chmod(QFile::encodeName(m_dir.path()), 0755);
        if (::geteuid() == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            QDir().mkpath(data());
            if (!nobody || ::chown(QFile::encodeName(data()), nobody->pw_uid, nobody->pw_gid) != 0)
                qFatal("cannot hand the cluster to nobody");
            m_asUser = {QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--")};
        }
        run({m_bin + QStringLiteral("initdb"), QStringLiteral("-D"), data(), QStringLiteral("--auth=trust"),
             QStringLiteral("-U"), QStringLiteral("bench"), QStringLiteral("-E"), QStringLiteral("UTF8")});
        up();
        run({m_bin + QStringLiteral("createdb"), QStringLiteral("-h"), data(), QStringLiteral("-U"),
             QStringLiteral("bench"), QStringLiteral("line")});
    }
    ~BenchPostgres() { down(); }

    void up()
    {
        run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), data(), QStringLiteral("-w"), QStringLiteral("-l"),
             data() + QStringLiteral("/log"), QStringLiteral("-o"),
             QStringLiteral("-k %1 -c listen_addresses=''").arg(data()), QStringLiteral("start")});
        m_running = true;
    }
    void down()
    {
        if (m_running)
            run({m_bin + QStringLiteral("pg_ctl"), QStringLiteral("-D"), data(), QStringLiteral("-w"),
                 QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
        m_running = false;
    }
    QString uri() const { return QStringLiteral("postgresql://bench@/line?host=") + data(); }
    QString data() const { return m_dir.path() + QStringLiteral("/data"); }
    // The server's own psql: Debian's /usr/bin/psql is a Perl script that
    // finds it, and takes longer than a board's look-up to do so.
    QString psqlProgram() const { return m_bin + QStringLiteral("psql"); }
    // psql on the database "line", as the owner; its arguments after these.
    QStringList psql(const QStringList &arguments) const
    {
        return m_asUser
            + QStringList{psqlProgram(), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), data(),
                          QStringLiteral("-U"), QStringLiteral("bench"), QStringLiteral("-d"), QStringLiteral("line"),
                          QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")}
            + arguments;
    }
    // A folder that the server's user may read and write.
    QString shared() const
    {
        const QString folder = m_dir.path() + QStringLiteral("/shared");
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder), 0777);
        return folder;
    }
    void run(const QStringList &command) const
    {
        QProcess process;
        const QStringList line = m_asUser + command;
        process.start(line.first(), line.mid(1));
        if (!process.waitForFinished(120000) || process.exitCode() != 0)
            qFatal("%s: %s", qPrintable(command.join(u' ')), process.readAllStandardError().constData());
    }
    // Runs a command as the server's user, as given: psql(...) already is.
    void runAsIs(const QStringList &line) const
    {
        QProcess process;
        process.start(line.first(), line.mid(1));
        if (!process.waitForFinished(600000) || process.exitCode() != 0)
            qFatal("%s: %s", qPrintable(line.join(u' ')), process.readAllStandardError().constData());
    }

private:
    QTemporaryDir m_dir;
    QString m_bin;
    QStringList m_asUser;
    bool m_running = false;
};
