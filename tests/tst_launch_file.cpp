/*
 * Checks how the first two lines of a launch file become a title and a command line, first on byte
 * arrays in memory and then through avrdude.conf in the current folder. The parsing cases fix the
 * byte rules, which a reader fed in pieces must follow just as the whole-text parser does. The
 * file cases build a folder, call the reads and compare the value or the error text. The last case
 * hands a command line read from disk on to the board placeholders. Cases that alter the current
 * folder, descriptor limit or file-access user restore it before comparing what was read.
 */
#include "board_placeholder.h"
#include "launch_file.h"
#include "test_support.h"

#include <cstring>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace morvelt;

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data is not a
// test itself: it fills the table for the slot it is named after, which then runs once per row.
// Rename the two together, or QFETCH finds no data.
class TestLaunchFile : public QObject
{
    Q_OBJECT

private slots:
    void parsesByteRules_data();
    void parsesByteRules();
    void parsesTheSameWhateverTheFeedSplit();
    void readsFromCurrentFolder();
    void readsOnlyWhatTheTitleNeeds();
    void reportsFailureByCause_data();
    void reportsFailureByCause();
    void reportsTooManyOpenFiles();
    void reportsDeletedCurrentFolder();
    void readsTheBoardLabelAsTheLine_data();
    void readsTheBoardLabelAsTheLine();
};

// The first two bytes of a line are dropped whatever they are, and a CR is dropped wherever it
// stands. A line of two bytes or fewer, or one that isn't there, gives an empty value rather than
// an error.
void TestLaunchFile::parsesByteRules_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("command");

    const QByteArray z(1, 26);
    QTest::newRow("CR LF") << QByteArray("# Title\r\n# avrdude -c usbasp\r\n") << QByteArray("Title")
                           << QByteArray("avrdude -c usbasp");
    QTest::newRow("LF") << QByteArray("# Title\n# avrdude -c usbasp\n") << QByteArray("Title")
                        << QByteArray("avrdude -c usbasp");
    QTest::newRow("no final line end") << QByteArray("# T\n# cmd") << QByteArray("T") << QByteArray("cmd");
    QTest::newRow("prefix is any two bytes") << QByteArray("ABTitle\nxycmd\n") << QByteArray("Title")
                                             << QByteArray("cmd");
    QTest::newRow("two-byte title") << QByteArray("# \n# c\n") << QByteArray() << QByteArray("c");
    QTest::newRow("one-byte title") << QByteArray("#\n# c\n") << QByteArray() << QByteArray("c");
    QTest::newRow("empty lines") << QByteArray("\n\n") << QByteArray() << QByteArray();
    QTest::newRow("one line") << QByteArray("# Only\n") << QByteArray("Only") << QByteArray();
    QTest::newRow("empty file") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("later lines ignored") << QByteArray("# a\n# b\n# c\n") << QByteArray("a") << QByteArray("b");
    // The mark is three bytes, EF BB BF. The two-byte prefix takes EF and BB, so BF and the real
    // "# " stay in the title.
    QTest::newRow("UTF-8 mark keeps its last byte")
        << QByteArray("\xEF\xBB\xBF# T\n# c\n") << QByteArray("\xBF# T") << QByteArray("c");
    QTest::newRow("lone CR vanishes") << QByteArray("# a\rb\n# c\rd\r\n") << QByteArray("ab") << QByteArray("cd");
    QTest::newRow("CR CR LF") << QByteArray("# a\r\r\n# c\n") << QByteArray("a") << QByteArray("c");
    QTest::newRow("Windows-1251 bytes kept")
        << QByteArray("# \xcf\xf0\xee\xf8\xe8\xe2\xea\xe0\n# c\n")
        << QByteArray("\xcf\xf0\xee\xf8\xe8\xe2\xea\xe0") << QByteArray("c");
    // Byte 26 ends the value of its line, but the rest of that line is still passed over up to the
    // LF, so the next line is read as usual.
    QTest::newRow("26 cuts the title") << QByteArray("# Ti" + z + "tle\n# cmd\n") << QByteArray("Ti")
                                       << QByteArray("cmd");
    QTest::newRow("26 cuts the command") << QByteArray("# T\n# cm" + z + "d\n") << QByteArray("T")
                                         << QByteArray("cm");
    QTest::newRow("26 for the line end") << QByteArray("# T" + z + "# skipped\n# cmd\n") << QByteArray("T")
                                         << QByteArray("cmd");
    QTest::newRow("26 for the line end, nothing after")
        << QByteArray("# T" + z + "# skipped\n") << QByteArray("T") << QByteArray();
    // Offset 0 counts as a block start, where byte 26 ends the whole input and not just the line;
    // see the 128 row below.
    QTest::newRow("26 first byte of file") << QByteArray(z + "# T\n# cmd\n") << QByteArray()
                                           << QByteArray();
    // The first 26 ends the title; a second one, met while passing over the rest of the line, ends
    // the input, so "# cmd" is never reached.
    QTest::newRow("26 in the passed-over rest") << QByteArray("# T" + z + "x" + z + "y\n# cmd\n")
                                                << QByteArray("T") << QByteArray();
    // Two prefix bytes and 126 letters put byte 26 at offset 128, the start of the second 128-byte
    // block. There it ends the input: the title is whole, but the command is empty.
    QTest::newRow("26 as byte 128 (block start)")
        << QByteArray("# " + QByteArray(126, 'a') + z + "b\n# cmd\n") << QByteArray(126, 'a')
        << QByteArray();
    // One letter fewer puts byte 26 at offset 127, the last byte of the first block, where it only
    // cuts the line and the command survives.
    QTest::newRow("26 as byte 127")
        << QByteArray("# " + QByteArray(125, 'a') + z + "b\n# cmd\n") << QByteArray(125, 'a')
        << QByteArray("cmd");
    QTest::newRow("26 at block start of line 2")
        << QByteArray("# " + QByteArray(124, 'a') + "\n# c" + z + "d\n") << QByteArray(124, 'a')
        << QByteArray("c");
    QTest::newRow("long lines") << QByteArray("# " + QByteArray(100000, 't') + "\n# " + QByteArray(70000, 'c'))
                                << QByteArray(100000, 't') << QByteArray(70000, 'c');
    // The explicit lengths are needed because a QByteArray built from a plain literal stops at the
    // first NUL. Each line is 6 bytes, 12 in all.
    QTest::newRow("NUL kept") << QByteArray("# a\0b\n# c\0d\n", 12) << QByteArray("a\0b", 3)
                              << QByteArray("c\0d", 3);
}

void TestLaunchFile::parsesByteRules()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, command);
    const LaunchLines lines = parseLaunchText(text);
    QCOMPARE(lines.title, title);
    QCOMPARE(lines.commandLine, command);
}

void TestLaunchFile::parsesTheSameWhateverTheFeedSplit()
{
    const QByteArray z(1, 26);
    // The 125 letters put the CR at offset 127 and byte 26 at offset 128, so splits fall on both
    // sides of a block boundary, inside the CR LF pair and around the second 26.
    const QByteArray text = "# " + QByteArray(125, 'a') + "\r" + z + "b\r\n# c\rmd" + z + "x\n";
    const LaunchLines whole = parseLaunchText(text);
    // The bound is inclusive, so the first and last rounds feed one empty piece and one whole
    // text.
    for (qsizetype split = 0; split <= text.size(); ++split) {
        LaunchTextReader reader(2);
        // A true result from feed() means the reader needs no more input, so the second piece and
        // finish() are skipped. finish() is called only when both pieces ran out before that.
        if (!reader.feed(QByteArrayView(text).first(split)) && !reader.feed(QByteArrayView(text).sliced(split)))
            reader.finish();
        QCOMPARE(reader.value(0), whole.title);
        QCOMPARE(reader.value(1), whole.commandLine);
    }
}

void TestLaunchFile::readsFromCurrentFolder()
{
    ScratchFolder folder;
    folder.write(QStringLiteral("avrdude.conf"), "# Прошивка\r\n# avrdude -c usbasp -p m8\r\n");
    const LaunchFileValue title = readTitle();
    QVERIFY(title.ok());
    QCOMPARE(title.value, QByteArray("Прошивка"));
    const LaunchFileValue command = readCommandLine();
    QVERIFY(command.ok());
    QCOMPARE(command.value, QByteArray("avrdude -c usbasp -p m8"));

    // Changes show at the next read, and the name is taken as written.
    folder.write(QStringLiteral("avrdude.conf"), "# X\n# avrdude -p m16\n");
    QCOMPARE(readCommandLine().value, QByteArray("avrdude -p m16"));
    // Needs a file system that tells upper from lower case; elsewhere the renamed file would still
    // be found.
    QFile::rename(folder.file(QStringLiteral("avrdude.conf")), folder.file(QStringLiteral("AVRDUDE.CONF")));
    QCOMPARE(readCommandLine().error, QStringLiteral("File not found"));
}

void TestLaunchFile::readsOnlyWhatTheTitleNeeds()
{
    // A huge launch file (sparse, so the test costs no disk): the title read
    // takes the first line and stops; the command line read likewise.
    ScratchFolder folder;
    folder.write(QStringLiteral("avrdude.conf"), "# Big\n# avrdude\n");
    // The 16 bytes of text are followed by zero bytes up to 1 GiB, with no further LF to stop at.
    QVERIFY(::truncate("avrdude.conf", qint64(1) << 30) == 0);
    QCOMPARE(readTitle().value, QByteArray("Big"));
    QCOMPARE(readCommandLine().value, QByteArray("avrdude"));
}

void TestLaunchFile::reportsFailureByCause_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << "missing" << "File not found";
    QTest::newRow("directory") << "directory" << "File access denied";
    // A plain blocking open of a FIFO for reading waits until a writer appears, so a reader that
    // did that would hang here instead of failing.
    QTest::newRow("FIFO without writer") << "fifo" << "File access denied";
    QTest::newRow("socket") << "socket" << "File access denied";
    QTest::newRow("unreadable") << "unreadable" << "File access denied";
    QTest::newRow("dangling link") << "dangling" << "File not found";
    // ELOOP is 40 on common Linux platforms; the error shows the number, so this row depends on
    // the platform.
    QTest::newRow("link loop") << "loop" << "I/O error 40";
}

void TestLaunchFile::reportsFailureByCause()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    ScratchFolder folder;
    // Root reads any file: it reads as "nobody" here, to whom the folder is
    // open and the file is not.
    uid_t readAs = ::geteuid();
    if (kind == u"directory") {
        QVERIFY(QDir().mkdir(QStringLiteral("avrdude.conf")));
    } else if (kind == u"fifo") {
        QVERIFY(::mkfifo("avrdude.conf", 0600) == 0);
    } else if (kind == u"socket") {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "avrdude.conf");
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        // bind() creates the socket's entry in the folder, and it stays there after the descriptor
        // is closed.
        QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        ::close(fd);
    } else if (kind == u"unreadable") {
        folder.writeLaunchFile("T", "c");
        QVERIFY(::chmod("avrdude.conf", 0) == 0);
        if (readAs == 0) {
            const passwd *nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            readAs = nobody->pw_uid;
            // Search permission is enough to open a file by its name, so the refusal must come
            // from the file's own mode 0.
            QVERIFY(::chmod(".", 0711) == 0);
        }
    } else if (kind == u"dangling") {
        QVERIFY(::symlink("nowhere", "avrdude.conf") == 0);
    } else if (kind == u"loop") {
        QVERIFY(::symlink("avrdude.conf", "avrdude.conf") == 0);
    }
    // Leaving user 0 this way also drops the capabilities that let root pass over file modes. For
    // the other kinds readAs is the current effective user.
    const uid_t before = ::setfsuid(readAs);
    // setfsuid() returns the previous id whether or not it worked, so a second call with the
    // invalid id -1 changes nothing and reveals the id now in force.
    const bool readAsWanted = uid_t(::setfsuid(uid_t(-1))) == readAs;
    // Both reads are stored and checked only after the id is restored, because a failing check
    // returns from the function at once.
    const QList<LaunchFileValue> reads{readTitle(), readCommandLine()};
    ::setfsuid(before);
    QVERIFY(readAsWanted);
    for (const LaunchFileValue &read : reads) {
        QCOMPARE(read.error, error);
        QVERIFY(read.value.isEmpty());
        QVERIFY(!read.ok());
    }
}

void TestLaunchFile::reportsTooManyOpenFiles()
{
    ScratchFolder folder;
    folder.writeLaunchFile("T", "c");
    rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    // Fill every descriptor up to a low limit, then read.
    rlimit low = saved;
    // Only the soft limit is lowered. The hard limit stays, so the saved value can be set again
    // without privileges, and the loop below ends after at most 64 descriptors.
    low.rlim_cur = 64;
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    QList<int> held;
    for (int fd; (fd = ::dup(0)) >= 0;)
        held.append(fd);
    // Must run while the descriptors are held; they are released before any check, since a failing
    // one would return and leak them.
    const LaunchFileValue read = readTitle();
    for (int fd : held)
        ::close(fd);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QCOMPARE(read.error, QStringLiteral("Too many open files"));
}

void TestLaunchFile::reportsDeletedCurrentFolder()
{
    ScratchFolder folder;
    const QString gone = folder.file(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(gone));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(gone));
    // Linux allows removing the current folder. Relative names then fail with ENOENT, the same
    // code as for a missing file, yet the reader must report the two differently.
    QVERIFY(QDir().rmdir(gone));
    const LaunchFileValue read = readCommandLine();
    QDir::setCurrent(previous);
    QCOMPARE(read.error, QStringLiteral("Invalid filename"));
}

// The label must be decoded by the encoding of the whole command line. Six # signs pad 1066 to
// 001066, while a placeholder without a pattern gives plain 1066.
void TestLaunchFile::readsTheBoardLabelAsTheLine_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<QString>("label");

    // "Плата ПЛ-" in Windows-1251, as a launch file written on Windows has it.
    QTest::newRow("Windows-1251") << QByteArray("avrdude -U eeprom:w:{board:LN2:\xcf\xcb-######}:m")
                                  << QStringLiteral("ПЛ-001066");
    QTest::newRow("UTF-8") << QByteArray("avrdude -U eeprom:w:{board:LN2:ПЛ-######}:m") << QStringLiteral("ПЛ-001066");
    // "РЎ" in Windows-1251 is D0 A1, which alone would read as UTF-8 "С":
    // the rest of the line says it is not UTF-8.
    QTest::newRow("Windows-1251 that looks like UTF-8 alone")
        << QByteArray("avrdude -p \xec" "8 -U eeprom:w:{board:LN2:\xd0\xa1-######}:m") << QStringLiteral("РЎ-001066");
    QTest::newRow("decimal") << QByteArray("avrdude \xcf {board:LN2}") << QStringLiteral("1066");
}

void TestLaunchFile::readsTheBoardLabelAsTheLine()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(QString, label);
    ScratchFolder folder;
    // The title is in Windows-1251 in every row, even the UTF-8 one, so it must not sway how the
    // command line is decoded.
    folder.writeLaunchFile("\xcf\xf0\xee\xf8\xe8\xe2\xea\xe0", commandLine);
    const LaunchFileValue read = readCommandLine();
    QVERIFY2(read.ok(), qPrintable(read.error));
    const BoardPlaceholders places(read.value);
    QVERIFY2(places.error().isEmpty(), qPrintable(places.error()));
    QByteArray filled;
    QString shown;
    QString error;
    // Gives two results: the raw bytes of the line to run, and the label as decoded text for
    // display.
    QVERIFY2(places.fill(1066, &filled, &shown, &error), qPrintable(error));
    QCOMPARE(shown, label);
    // The line runs with the launch file's own bytes.
    QVERIFY(!filled.contains("{board"));
    QCOMPARE(filled.left(filled.indexOf(' ')), commandLine.left(commandLine.indexOf(' ')));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestLaunchFile)
#include "tst_launch_file.moc"
