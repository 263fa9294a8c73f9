#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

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
