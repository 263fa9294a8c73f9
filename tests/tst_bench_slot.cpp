#include "bench_slot.h"
#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

using namespace morvelt;

namespace {

// A bench of its own process (tests/bench_slot_child.cpp) in `folder`;
// gives the line it wrote: its number, and the pid of what it left running.
QList<qint64> startBench(QProcess &bench, const QString &folder, const QStringList &extra = {})
{
    bench.start(QStringLiteral(MORVELT_BENCH_SLOT_CHILD), QStringList{folder} + extra);
    if (!bench.waitForStarted() || !bench.waitForReadyRead(10000) || !bench.canReadLine())
        return {};
    QList<qint64> words;
    for (const QByteArray &word : bench.readLine().simplified().split(' '))
        words << word.toLongLong();
    return words;
}

} // namespace

class TestBenchSlot : public QObject
{
    Q_OBJECT

private slots:
    void numbersBenchesUntilTheyEnd();
    void unusableFolderGivesNoNumber_data();
    void unusableFolderGivesNoNumber();
    void makesItsFolderPrivate();
};

void TestBenchSlot::numbersBenchesUntilTheyEnd()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString folder = runtime.filePath(QStringLiteral("morvelt"));

    QProcess first, second, third;
    // The first leaves a programmer's stray child running past its end.
    const QList<qint64> firstLine = startBench(first, folder, {QStringLiteral("--leave-running")});
    QCOMPARE(firstLine.size(), 2);
    const qint64 stray = firstLine.at(1);
    const auto killStray = qScopeGuard([stray] { ::kill(pid_t(stray), SIGKILL); });
    QCOMPARE(firstLine.at(0), qint64(0));
    QCOMPARE(startBench(second, folder), QList<qint64>{1});
    {
        // One more within this process, too.
        const BenchSlot own(folder);
        QCOMPARE(own.number(), 2);
        QVERIFY(own.othersOpen());
    }

    // Killed outright, the first frees its number, whatever it left running.
    first.kill();
    QVERIFY(first.waitForFinished());
    QVERIFY(!processGone(stray));
    QCOMPARE(startBench(third, folder), QList<qint64>{0});

    // Once every other bench has ended, the one left sees none open.
    second.closeWriteChannel();
    QVERIFY(second.waitForFinished());
    {
        const BenchSlot own(folder);
        QCOMPARE(own.number(), 1);
        QVERIFY(own.othersOpen());
        third.closeWriteChannel();
        QVERIFY(third.waitForFinished());
        QVERIFY(!own.othersOpen());
    }
    const BenchSlot alone(folder);
    QCOMPARE(alone.number(), 0);
    QVERIFY(!alone.othersOpen());
}

void TestBenchSlot::unusableFolderGivesNoNumber_data()
{
    QTest::addColumn<QString>("inTheWay");
    QTest::addColumn<QString>("folder");
    QTest::newRow("no folder at all") << QString() << QString();
    QTest::newRow("a file where the folder goes") << QStringLiteral("morvelt") << QStringLiteral("morvelt");
}

void TestBenchSlot::unusableFolderGivesNoNumber()
{
    // The window opens all the same, as bench 0 would, and its boxes
    // stand in the middle of the screen.
    QFETCH(QString, inTheWay);
    QFETCH(QString, folder);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    if (!inTheWay.isEmpty()) {
        const QString path = runtime.filePath(inTheWay);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const BenchSlot bench(folder.isEmpty() ? QString() : runtime.filePath(folder));
    QCOMPARE(bench.number(), -1);
    QVERIFY(!bench.othersOpen());
}

void TestBenchSlot::makesItsFolderPrivate()
{
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString folder = runtime.filePath(QStringLiteral("morvelt"));
    const BenchSlot bench(folder);
    QCOMPARE(bench.number(), 0);
    QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                                | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/bench-0.lock")));
}

QTEST_GUILESS_MAIN(TestBenchSlot)
#include "tst_bench_slot.moc"
