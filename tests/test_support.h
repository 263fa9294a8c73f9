#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// A fresh temporary folder made the current directory for the test's life.
class ScratchFolder
{
public:
    ScratchFolder()
        : m_previous(QDir::currentPath())
    {
        QVERIFY2(m_dir.isValid(), "no temporary folder");
        QDir::setCurrent(m_dir.path());
    }
    ~ScratchFolder() { QDir::setCurrent(m_previous); }

    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    // Writes avrdude.conf with the given title and command line, each behind
    // the customary two-byte prefix.
    void writeLaunchFile(const QByteArray &title, const QByteArray &commandLine) const
    {
        write(QStringLiteral("avrdude.conf"), "# " + title + "\r\n# " + commandLine + "\r\n");
    }

private:
    QString m_previous;
    QTemporaryDir m_dir;
};

// A small script of tests/children, as a command-line word.
inline QByteArray child(const char *name)
{
    return QByteArray("sh " MORVELT_TEST_CHILDREN "/") + name;
}

// Runs a helper that checks with QVERIFY/QCOMPARE, and stops the calling
// test too when it failed.
#define CHECKED(call)                                                                                        \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

// Whether the process has ended: gone, or a zombie that only waits to be
// collected by its parent.
inline bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

inline bool allGone(const QList<qint64> &pids)
{
    for (qint64 pid : pids)
        if (!processGone(pid))
            return false;
    return true;
}

// The process ids that a helper child writes, blank-separated, into `file`.
inline void waitForPids(const QString &file, int count, QList<qint64> *pids)
{
    QFile written(file);
    QTRY_VERIFY_WITH_TIMEOUT(written.exists() && written.size() > 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                return false;
            pids->clear();
            for (const QByteArray &word : in.readAll().simplified().split(' '))
                if (word.toLongLong() > 0)
                    pids->append(word.toLongLong());
            return pids->size() == count;
        }(),
        10000);
}
