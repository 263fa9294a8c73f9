/*
 * Checks how a board number becomes an Intel HEX file that a launch line names by its path, and
 * that the file and its folder are gone after the run. The tests go from the inside out: the
 * record text alone, then a filled placeholder, then a programming cycle with a real child
 * process, and last the clearing of folders left by dead processes. Number 1066, 0x042A, is the
 * example they share. Before each test function init() points the temporary folder at a private
 * one and clears number folders out of it, which the later counts rely on.
 */
#include "board_number_source.h"
#include "board_placeholder.h"
#include "headless_window.h"
#include "number_file.h"
#include "programming_cycle.h"
#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>

#include <sys/stat.h>

using namespace morvelt;

namespace {

// Gives the numbers of a series from `next` on, as a journal would.
struct CountingNumbers : BoardNumberSource
{
    qint64 next = 1066;
    // The post-increment gives 1066 first, so the first run's le4 file must hold 2A 04 00 00.
    // Neither argument is looked at: different series would share the one counter.
    BoardNumberGrant takeBoardNumber(const QString &, int) override
    {
        return {BoardNumberGrant::Result::Given, next++, {}};
    }
};

// The number files' folders that stand in the temporary folder.
QStringList numberFolders()
{
    // The prefix is a path whose last part is only the beginning of a folder name, so the parent
    // is listed and the rest becomes a wildcard. The names come back without their path.
    const QFileInfo prefix(NumberFiles::folderPrefix());
    return QDir(prefix.path()).entryList({prefix.fileName() + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// A board number in an Intel HEX file at its address: what the file holds,
// who may read it, and that nothing of it outlives its run.
class TestNumberFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void writesIntelHex_data();
    void writesIntelHex();
    void fillsThePlaceWithItsFile_data();
    void fillsThePlaceWithItsFile();
    void fileIsTheRunsAlone_data();
    void fileIsTheRunsAlone();
    void sweepsFoldersOfEndedProcesses();

private:
    QTemporaryDir m_temp;
};

void TestNumberFile::init()
{
    // A temporary folder of the test's own, so that its folders are counted alone.
    QVERIFY(m_temp.isValid());
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    // A folder left by a failed row would spoil the count of exactly one in fileIsTheRunsAlone().
    // TMPDIR must be set first, since the bare names are joined to m_temp.
    for (const QString &left : numberFolders())
        QDir(m_temp.filePath(left)).removeRecursively();
}

void TestNumberFile::writesIntelHex_data()
{
    QTest::addColumn<quint32>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("hex");
    // A record's last byte brings its sum to zero modulo 256. In hex, 04+00+7C+00+2A+04 is AE, and
    // 100 less AE is 52.
    QTest::newRow("4 bytes at 0x7C") << quint32(0x7c) << QByteArray::fromHex("2a040000")
                                     << QByteArray(":04007C002A04000052\r\n:00000001FF\r\n");
    QTest::newRow("at 0") << quint32(0) << QByteArray::fromHex("01") << QByteArray(":0100000001FE\r\n:00000001FF\r\n");
    // A record takes 16 bytes, so the seventeenth goes into a second one at 0x100 + 0x10 = 0x0110.
    QTest::newRow("17 bytes: two records") << quint32(0x100) << QByteArray(17, '\x11')
                                           << QByteArray(":1001000011111111111111111111111111111111DF\r\n"
                                                         ":0101100011DD\r\n:00000001FF\r\n");
    // Above 64 KiB (flash of a large part, a user row's address): an
    // extended linear address first, and again where the bytes cross into
    // the next 64 KiB.
    QTest::newRow("across 64 KiB") << quint32(0x1fffe) << QByteArray::fromHex("01020304")
                                   << QByteArray(":020000040001F9\r\n:02FFFE000102FE\r\n:020000040002F8\r\n"
                                                 ":020000000304F7\r\n:00000001FF\r\n");
}

void TestNumberFile::writesIntelHex()
{
    QFETCH(quint32, address);
    QFETCH(QByteArray, bytes);
    QTEST(intelHex(address, bytes), "hex");
}

void TestNumberFile::fillsThePlaceWithItsFile_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("name");    // of the file; empty: refused
    QTest::addColumn<QByteArray>("hex");  // or the refusal's start
    const QByteArray malformed = "Номер платы в командной строке записан неверно";
    QTest::newRow("le4 at 0x7C") << QByteArray("avrdude -U eeprom:w:{board:LN2:hex@0x7C:le4}:i")
                                 << QStringLiteral("LN2-1066-at-0x7c-2a040000.hex")
                                 << QByteArray(":04007C002A04000052\r\n:00000001FF\r\n");
    // 510 is 0x1fe, and the file name gives the address in hex however the place wrote it.
    // Big-endian in two bytes, 1066 is 04 2A.
    QTest::newRow("be2, decimal address") << QByteArray("x {board:LN2:hex@510:be2}")
                                          << QStringLiteral("LN2-1066-at-0x1fe-042a.hex")
                                          << QByteArray(":0201FE00042AD1\r\n:00000001FF\r\n");
    // The six # signs pad the number with zeros, so the bytes are the ASCII text N-001066, eight
    // in all.
    QTest::newRow("text") << QByteArray("x {board:LN2:hex@0x10:N-######}") << QStringLiteral("LN2-1066-at-0x10-4e2d303031303636.hex")
                          << QByteArray(":080010004E2D30303130363640\r\n:00000001FF\r\n");
    QTest::newRow("no form") << QByteArray("x {board:LN2:hex@0x7C}") << QString() << malformed;
    QTest::newRow("decimal form") << QByteArray("x {board:LN2:hex@0x7C:dec}") << QString() << malformed;
    QTest::newRow("no address") << QByteArray("x {board:LN2:hex@:le4}") << QString() << malformed;
    QTest::newRow("address not a number") << QByteArray("x {board:LN2:hex@7C:le4}") << QString() << malformed;
    // Four bytes from 0xFFFFFFFE would end at 0x100000001, beyond a 32-bit address.
    QTest::newRow("past 4 GiB") << QByteArray("x {board:LN2:hex@0xFFFFFFFE:le4}") << QString() << malformed;
    // One byte holds at most 255. Unlike a malformed place, this can only be found once fill() has
    // the number.
    QTest::newRow("number too large") << QByteArray("x {board:LN2:hex@0:le1}") << QString()
                                      << QByteArray("Номер платы 1066 не помещается в 1 байт");
}

void TestNumberFile::fillsThePlaceWithItsFile()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, name);
    QFETCH(QByteArray, hex);
    const BoardPlaceholders places(line);
    NumberFiles files;
    QByteArray filled;
    QString label, error;
    // fill() is called only for a line that parsed, so a refusal is in places.error() or in error,
    // depending on the step that failed.
    const bool ok = places.error().isEmpty() && places.fill(1066, &filled, &label, &error, &files);
    if (name.isEmpty()) {
        QVERIFY(!ok);
        const QString refusal = places.error().isEmpty() ? error : places.error();
        QVERIFY2(refusal.startsWith(QString::fromUtf8(hex)), qPrintable(refusal));
        QVERIFY2(refusal.endsWith(QStringLiteral("Программирование не начато.")), qPrintable(refusal));
        return;
    }
    QVERIFY2(ok, qPrintable(places.error() + error));
    QCOMPARE(files.paths().size(), 1);
    const QString path = files.paths().first();
    QCOMPARE(QFileInfo(path).fileName(), name);
    QVERIFY2(filled.contains(QFile::encodeName(path)), filled.constData());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), hex);
    // Without a place for its file, a hex@ place is refused.
    QVERIFY(!places.fill(1066, &filled, &label, &error));
}

void TestNumberFile::fileIsTheRunsAlone_data()
{
    QTest::addColumn<bool>("abort");
    QTest::newRow("the run ends") << false;
    QTest::newRow("the run is aborted") << true;
}

void TestNumberFile::fileIsTheRunsAlone()
{
    // While the run goes on, its file is its owner's alone (0600 in a 0700
    // folder); once it has ended, by itself or aborted, neither is left.
    QFETCH(bool, abort);
    ScratchFolder folder;
    // After -c and its script, sh takes the next word as $0, here the path of the number file. The
    // sleep keeps the aborted run alive long enough to be aborted.
    folder.writeLaunchFile("T", abort ? "sh -c \"cat $0 >seen; sleep 30\" {board:S:hex@0x7C:le4}"
                                      : "sh -c \"cat $0 >seen\" {board:S:hex@0x7C:le4}");
    HeadlessWindow window;
    ProgrammingCycle cycle(window);
    CountingNumbers numbers;
    cycle.setBoardNumbers(&numbers);
    // The spy has to be connected before start(), or an early finish could go uncounted.
    QSignalSpy finished(&cycle, &ProgrammingCycle::finished);
    QVERIFY(cycle.start());
    // The file's path is the last word of the launch line, so it must hold no blank.
    const QString path = QString::fromLocal8Bit(cycle.commandLine().split(' ').last());
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0700));
    QCOMPARE(numberFolders().size(), 1);
    if (abort) {
        // Aborting before cat has copied the file would leave nothing to compare below.
        QTRY_VERIFY(QFileInfo(folder.file(QStringLiteral("seen"))).size() > 0);
        cycle.abort();
    }
    // Ten seconds is less than the sleep of 30, so an abort that does not end the run fails here.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QFile seen(folder.file(QStringLiteral("seen")));
    QVERIFY(seen.open(QIODevice::ReadOnly));
    QCOMPARE(seen.readAll(), QByteArray(":04007C002A04000052\r\n:00000001FF\r\n"));
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(numberFolders(), QStringList());
}

void TestNumberFile::sweepsFoldersOfEndedProcesses()
{
    // A folder of a Morvelt that was killed goes; one of a Morvelt that
    // runs, and anything not named as ours, stay.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForFinished());
    // QProcess gives 0 as the id of a process that has ended, and then 999999 is used.
    const qint64 gone = ended.processId() > 0 ? ended.processId() : 999999;
    QProcess running;
    running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    QVERIFY(running.waitForStarted());
    const QString prefix = NumberFiles::folderPrefix();
    const QString stale = prefix + QString::number(gone) + QStringLiteral("-Abc123");
    const QString alive = prefix + QString::number(running.processId()) + QStringLiteral("-Abc123");
    const QString other = prefix + QStringLiteral("notes");
    // Each folder gets a file, so clearing the stale one takes more than removing an empty folder.
    for (const QString &made : {stale, alive, other}) {
        QVERIFY(QDir().mkpath(made));
        QFile file(made + QStringLiteral("/n.hex"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    removeStaleNumberFolders();
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(alive));
    QVERIFY(QFileInfo::exists(other));
    // The sleeping process had to live through the sweep; only now may it and the two remaining
    // folders go.
    running.kill();
    running.waitForFinished();
    QDir(alive).removeRecursively();
    QDir(other).removeRecursively();
}

QTEST_MAIN(TestNumberFile)
#include "tst_number_file.moc"
