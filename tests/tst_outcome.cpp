/*
 * Checks how a programmer's output and the way its run ended become the messages shown to the
 * user. Output goes piece by piece into an OutcomeJudge, which is then asked for its messages with
 * the run's end and the text that was kept. Recorded avrdude runs and short made-up texts fix the
 * expected messages and the lines that decided them. The remaining tests cut texts at many points,
 * or build them at random, and compare the streaming scanners with a plain search or with the same
 * text fed whole.
 */
#include "kept_output.h"
#include "outcome_table.h"
#include "phrase_oracle.h"
#include "programmer_failure.h"
#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace morvelt;

namespace {

// The expected messages are spelled out here in full, so a changed wording in the program fails
// the tests that show it.
const QString NotFound = QStringLiteral("Программатор USBasp не обнаружен.");
const QString NoController = QStringLiteral("Программируемый контроллер не обнаружен.");
// The first line equals NoController, so only a comparison of the whole text tells the two
// messages apart.
const QString WrongController =
    NoController + u'\n' + QStringLiteral("Проверьте соответствие выбранного и используемого контроллера");
const QString Verify = QStringLiteral("Ошибка верификации.");
const QString Checksum = QStringLiteral("Ошибка контрольной суммы.");
const QString Generic = QStringLiteral("Ошибка.");
const QString Done = QStringLiteral("Готово");

// The messages of a run whose whole output was kept.
QList<OutcomeMessage> judgeMessages(const QList<QByteArrayView> &pieces, const RunEnd &end,
                                    const QByteArray &commandLine = {})
{
    // The command line is given before the first piece, because the judge needs its names while
    // the text passes: a word such as "error" inside one of them does not count.
    OutcomeJudge judge;
    judge.reset(commandLine);
    QByteArray whole;
    for (QByteArrayView piece : pieces) {
        judge.feed(piece);
        whole += piece;
    }
    // Nothing was left out, so the whole text stands as the head, with 0 bytes omitted and an
    // empty tail. Deciding lines can then be quoted from anywhere in it.
    return judge.messages(end, CapturedText{whole, 0, {}});
}

// Messages as "E:text" or "I:text", in the order shown.
QStringList judge(const QList<QByteArrayView> &pieces, const RunEnd &end, const QByteArray &commandLine = {})
{
    // The detail of a message is dropped here; a test that checks the deciding line has to call
    // judgeMessages() itself.
    QStringList shown;
    for (const OutcomeMessage &m : judgeMessages(pieces, end, commandLine))
        shown << (m.kind == MessageKind::Error ? QStringLiteral("E:") : QStringLiteral("I:")) + m.text;
    return shown;
}

// Puts the prefix of judge() before each text and keeps the order, so that a list of messages can
// be compared in one step.
QStringList errors(const QStringList &texts)
{
    QStringList out;
    for (const QString &t : texts)
        out << QStringLiteral("E:") + t;
    return out;
}

// A run that ended by itself with this code. The text that a failed start would carry stays empty.
RunEnd exited(int code)
{
    return {RunEnd::Status::Exited, code, {}};
}

// What one avrdude run printed, with how it ended and what it was told to
// do, from a fixture folder's NAME.txt, NAME.rc and index.tsv.
struct Recording
{
    QByteArray output;
    // Stays -1 until the .rc file has been read.
    int exitCode = -1;
    QByteArray commandLine;
};

// The QVERIFY2, QCOMPARE and QFAIL macros return only from the function they stand in. This helper
// therefore has to be void, and its caller must stop by itself after a failure, which is why the
// call stands inside CHECKED. The result goes out through the pointer and may be half filled after
// a failure.
void readRecording(const QString &fixture, Recording *recording)
{
    const QString base = QStringLiteral(MORVELT_TEST_FIXTURES "/") + fixture;
    QFile output(base + QStringLiteral(".txt")), exit(base + QStringLiteral(".rc"));
    QVERIFY2(output.open(QIODevice::ReadOnly), qPrintable(output.fileName()));
    QVERIFY2(exit.open(QIODevice::ReadOnly), qPrintable(exit.fileName()));
    recording->output = output.readAll();
    bool number = false;
    // The trimming removes the line end after the number. An empty file or other text leaves
    // number false and fails the next check, so it cannot pass for exit code 0.
    recording->exitCode = exit.readAll().trimmed().toInt(&number);
    QVERIFY(number);

    const QFileInfo info(base + QStringLiteral(".txt"));
    // The index lies in the same folder as the recording and lists bare file names, so
    // "avrdude-7.1/01-success" is looked up as "01-success.txt" in the index of avrdude-7.1.
    QFile index(info.dir().filePath(QStringLiteral("index.tsv")));
    QVERIFY2(index.open(QIODevice::ReadOnly), qPrintable(index.fileName()));
    while (!index.atEnd()) {
        // chopped(1) takes off the line end, so every line needs one, the last included. The
        // command line is kept as raw bytes, since it need not be valid text in one encoding.
        const QList<QByteArray> fields = index.readLine().chopped(1).split('\t');
        // The fields used are the file name, the exit code and, as the fourth, the command line.
        // Lines with fewer than four are passed over.
        if (fields.size() >= 4 && fields.at(0) == info.fileName().toUtf8()) {
            // The exit code is recorded twice, in the .rc file and in the index. A recording
            // renewed in only one of the two places is caught here and not judged with the wrong
            // code.
            QCOMPARE(fields.at(1).toInt(), recording->exitCode);
            recording->commandLine = fields.at(3);
            return;
        }
    }
    // Reached only when no line named the recording. Without its command line, a file name holding
    // "error" would be judged as an error, so a missing line is a failure.
    QFAIL(qPrintable(QStringLiteral("no line for %1 in %2").arg(info.fileName(), index.fileName())));
}

} // namespace


// The tests with a _data function take their cases from its rows; the last four build their own
// texts in loops. Those loops are what covers the cuts between pieces, so a new phrase or a change
// in a scanner is tested there without a new row.
class TestOutcome : public QObject
{
    Q_OBJECT

private slots:
    void judgesRealProgrammerOutput_data();
    void judgesRealProgrammerOutput();
    void namesTheProgrammerNotOpened_data();
    void namesTheProgrammerNotOpened();
    void showsDecidingLinesAsTheBoxCan_data();
    void showsDecidingLinesAsTheBoxCan();
    void judgesTextAndRunEnd_data();
    void judgesTextAndRunEnd();
    void countsErrorsOutsideCommandNames_data();
    void countsErrorsOutsideCommandNames();
    void findsWordsOutsideNamesHoweverCut();
    void findsPhrasesSplitAcrossPieces();
    void judgementIgnoresHowTheTextIsSplit();
    void scannerAgreesWithPlainSearch();
};

// Each row pairs a recording with the one message it must give and the lines quoted as its reason.
// Several recordings of the same fault, from other versions and with -v or -vv, stand side by side
// because avrdude words them differently: "target doesn't answer", "target does not answer (0x01)"
// and so on must end in the same message.
void TestOutcome::judgesRealProgrammerOutput_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("decidedBy");

    const QStringList done{QStringLiteral("I:") + Done};
    // The lines under the first message, as the box shows them.
    const struct
    {
        // A path under the fixture folder without its ending; readRecording() adds .txt and .rc.
        const char *fixture;
        QStringList expected;
        // Empty for a success. Where two lines decide, they are joined by a line break in the
        // order printed: the signature read and then the one expected, or the reason a device
        // could not be reached and then the programmer that was not opened.
        const char *decidedBy;
    } rows[] = {
        // Written after avrdude 6.x's messages.
        {"avrdude-6/usbasp-missing", errors({NotFound}),
         "avrdude: error: could not find USB device with vid=0x16c0 pid=0x5dc vendor='www.fischl.de' product='USBasp'"},
        {"avrdude-6/target-silent", errors({NoController}), "avrdude: error: program enable: target doesn't answer. 1"},
        {"avrdude-6/invalid-signature", errors({NoController}), "avrdude: Yikes!  Invalid device signature."},
        {"avrdude-6/wrong-chip", errors({WrongController}),
         "avrdude: Device signature = 0x1e950f (probably m328p)\navrdude: Expected signature for ATmega8 is 1E 93 07"},
        {"avrdude-6/verify-failed", errors({Verify}), "avrdude: verification error, first mismatch at byte 0x0000"},
        {"avrdude-6/bad-hex", errors({Checksum}), "avrdude: ERROR: checksum mismatch at line 3 of \"blink.hex\""},
        {"avrdude-6/success", done, ""},
        // Recorded: avrdude 7.1 and 8.2 against the emulated USBasp.
        {"avrdude-7.1/01-success", done, ""},
        {"avrdude-7.1/02-verify-only-match", done, ""},
        {"avrdude-7.1/03-verify-only-mismatch", errors({Verify}), "device 0x10 != input 0x0d at addr 0x0034 (error)"},
        {"avrdude-7.1/04-verify-error", errors({Verify}), "device 0x16 != input 0x12 at addr 0x0010 (error)"},
        {"avrdude-7.1/05-target-not-answering", errors({NoController}),
         "avrdude error: program enable: target does not answer (0x01)"},
        {"avrdude-7.1/06-wrong-chip", errors({WrongController}),
         "avrdude: device signature = 0x1e950f (probably m328p)\n"
         "avrdude error: expected signature for ATmega8 is 1E 93 07"},
        {"avrdude-7.1/07a-invalid-signature-000000", errors({NoController}),
         "avrdude error: Yikes!  Invalid device signature."},
        {"avrdude-7.1/07b-invalid-signature-ffffff", errors({NoController}),
         "avrdude error: Yikes!  Invalid device signature."},
        {"avrdude-7.1/08-bad-checksum", errors({Checksum}), "avrdude error: checksum mismatch at line 3 of bad.hex"},
        {"avrdude-7.1/09-programmer-absent", errors({NotFound}),
         "avrdude error: cannot find USB device with vid=0x16c0 pid=0x5dc vendor='www.fischl.de' product='USBasp'\n"
         "avrdude error: unable to open programmer usbasp on port usb"},
        {"avrdude-7.1/10-success-v", done, ""},
        {"avrdude-7.1/11-success-vv", done, ""},
        {"avrdude-7.1/12-target-not-answering-v", errors({NoController}),
         "avrdude usbasp_spi_program_enable() error: program enable: target does not answer (0x01)"},
        {"avrdude-7.1/13-target-not-answering-vv", errors({NoController}),
         "avrdude usbasp_spi_program_enable() error: program enable: target does not answer (0x01)"},
        {"avrdude-7.1/14-verify-error-v", errors({Verify}), "device 0x16 != input 0x12 at addr 0x0010 (error)"},
        {"avrdude-7.1/15-verify-error-vv", errors({Verify}), "device 0x16 != input 0x12 at addr 0x0010 (error)"},
        // A file name that holds "error" is no error; real errors still are.
        {"avrdude-7.1/16-error-in-file-name", done, ""},
        {"avrdude-7.1/17-error-in-file-name-v", done, ""},
        {"avrdude-7.1/18-error-in-file-name-short", done, ""},
        {"avrdude-7.1/19-error-in-missing-file-name", errors({Generic}),
         "avrdude OS error: file ERROR-missing.hex is not readable: No such file or directory"},
        {"avrdude-7.1/20-error-in-file-name-absent", errors({NotFound}),
         "avrdude error: cannot find USB device with vid=0x16c0 pid=0x5dc vendor='www.fischl.de' product='USBasp'\n"
         "avrdude error: unable to open programmer usbasp on port usb"},
        {"avrdude-7.1/21-no-port", errors({QStringLiteral("Программатор arduino не обнаружен.")}),
         "avrdude OS error: cannot open port /dev/ttyUSB9: No such file or directory\n"
         "avrdude error: unable to open programmer arduino on port /dev/ttyUSB9"},
        // Recorded with Debian's avrdude 7.1: programmers that are not there,
        // and an Arduino Uno (Optiboot) simulated on a pseudo-terminal.
        {"avrdude-7.1/22-programmer-absent-usbtiny", errors({QStringLiteral("Программатор usbtiny не обнаружен.")}),
         "avrdude error: cannot find USBtiny device (0x1781/0xc9f)\n"
         "avrdude error: unable to open programmer usbtiny on port usb"},
        {"avrdude-7.1/23-programmer-absent-avrispmkII", errors({QStringLiteral("Программатор avrispmkII не обнаружен.")}),
         "avrdude error: unable to open programmer avrispmkII on port usb"},
        {"avrdude-7.1/24-programmer-absent-stk500v2", errors({QStringLiteral("Программатор stk500v2 не обнаружен.")}),
         "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n"
         "avrdude error: unable to open programmer stk500v2 on port /dev/ttyUSB0"},
        {"avrdude-7.1/25-programmer-absent-arduino", errors({QStringLiteral("Программатор arduino не обнаружен.")}),
         "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n"
         "avrdude error: unable to open programmer arduino on port /dev/ttyUSB0"},
        {"avrdude-7.1/26-programmer-absent-serialupdi", errors({QStringLiteral("Программатор serialupdi не обнаружен.")}),
         "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n"
         "avrdude error: unable to open programmer serialupdi on port /dev/ttyUSB0"},
        {"avrdude-7.1/27-programmer-absent-jtag2updi", errors({QStringLiteral("Программатор jtag2updi не обнаружен.")}),
         "avrdude OS error: cannot open port /dev/ttyUSB0: No such file or directory\n"
         "avrdude error: unable to open programmer jtag2updi on port /dev/ttyUSB0"},
        {"avrdude-7.1/28-programmer-absent-pickit4_isp", errors({QStringLiteral("Программатор pickit4_isp не обнаружен.")}),
         "avrdude error: no device found matching VID 0x04d8 and PID list: 0x2177, 0x2178, 0x2179\n"
         "avrdude error: unable to open programmer pickit4_isp on port usb"},
        {"avrdude-7.1/29-programmer-absent-atmelice_isp",
         errors({QStringLiteral("Программатор atmelice_isp не обнаружен.")}),
         "avrdude error: no device found matching VID 0x03eb and PID list: 0x2141\n"
         "avrdude error: unable to open programmer atmelice_isp on port usb"},
        {"avrdude-7.1/30-programmer-absent-dragon_isp", errors({QStringLiteral("Программатор dragon_isp не обнаружен.")}),
         "avrdude error: unable to open programmer dragon_isp on port usb"},
        {"avrdude-7.1/31-uno-success", done, ""},
        {"avrdude-7.1/32-uno-success-v", done, ""},
        {"avrdude-7.1/33-uno-wrong-chip", errors({WrongController}),
         "avrdude: device signature = 0x1e950f (probably m328p)\n"
         "avrdude error: expected signature for ATmega168 is 1E 94 06"},
        {"avrdude-7.1/34-uno-verify-error", errors({Verify}), "device 0x39 != input 0x31 at addr 0x008c (error)"},
        // The bootloader never answers: avrdude cannot open the programmer
        // either, but the board is what is missing.
        {"avrdude-7.1/35-uno-not-answering", errors({NoController}),
         "avrdude warning: attempt 1 of 10: not in sync: resp=0x00"},
        {"avrdude-7.1/36-uno-not-answering-v", errors({NoController}),
         "avrdude stk500_getsync() warning: attempt 1 of 10: not in sync: resp=0x00"},
        {"avrdude-7.1/37-uno-bad-checksum", errors({Checksum}), "avrdude error: checksum mismatch at line 3 of bad.hex"},
        {"avrdude-7.1/38-uno-invalid-signature-000000", errors({NoController}),
         "avrdude error: Yikes!  Invalid device signature."},
        {"avrdude-7.1/39-uno-no-port", errors({QStringLiteral("Программатор arduino не обнаружен.")}),
         "avrdude OS error: cannot open port /tmp/simboard/tty: No such file or directory\n"
         "avrdude error: unable to open programmer arduino on port /tmp/simboard/tty"},
        // USBasp's own words, printed for another programmer: never
        // USBasp's message; for a USBasp under another name, USBasp's.
        {"avrdude-7.1/40-programmer-absent-nibobee", errors({QStringLiteral("Программатор nibobee не обнаружен.")}),
         "avrdude error: cannot find USB device with vid=0x16c0 pid=0x92f vendor='www.nicai-systems.com' "
         "product='NIBObee'\navrdude error: unable to open programmer nibobee on port usb"},
        {"avrdude-7.1/41-programmer-absent-usbasp-clone", errors({NotFound}),
         "avrdude error: cannot find USB device with vid=0x16c0 pid=0x5dc\n"
         "avrdude error: unable to open programmer usbasp-clone on port usb"},
        // A serial bit-bang ISP programmer on the simulated Uno's port: of
        // the wrong kind for a UPDI and a PDI part, a fault of the launch
        // file; of the right kind for the ATmega328P, which does not answer.
        {"avrdude-7.1/42-wrong-kind-ponyser-t1616", errors({Generic}),
         "avrdude error: program enable instruction not defined for part ATtiny1616"},
        {"avrdude-7.1/43-wrong-kind-ponyser-x128a1", errors({Generic}),
         "avrdude error: program enable instruction not defined for part ATxmega128A1"},
        {"avrdude-7.1/44-ponyser-not-answering", errors({NoController}),
         "avrdude error: initialization failed, rc=-1"},
        {"avrdude-8.2/01-success", done, ""},
        {"avrdude-8.2/02-verify-only-match", done, ""},
        {"avrdude-8.2/03-verify-only-mismatch", errors({Verify}), "device 0x10 != input 0x0d at addr 0x0034 (error)"},
        {"avrdude-8.2/04-verify-error", errors({Verify}), "device 0x16 != input 0x12 at addr 0x0010 (error)"},
        {"avrdude-8.2/05-target-not-answering", errors({NoController}),
         "Error: program enable: target does not answer (0x01)"},
        {"avrdude-8.2/06-wrong-chip", errors({WrongController}),
         "Device signature = 1E 95 0F (ATmega328P, ATA6614Q, LGT8F328P)\n"
         "Error: expected signature for ATmega8 is 1E 93 07"},
        {"avrdude-8.2/07a-invalid-signature-000000", errors({NoController}), "Error: invalid device signature"},
        {"avrdude-8.2/07b-invalid-signature-ffffff", errors({NoController}), "Error: invalid device signature"},
        {"avrdude-8.2/08-bad-checksum", errors({Checksum}), "Error: checksum mismatch at line 3 of bad.hex"},
        {"avrdude-8.2/09-programmer-absent", errors({NotFound}),
         "Error: cannot find USB device with vid=0x16c0 pid=0x5dc vendor='www.fischl.de' product='USBasp'\n"
         "Error: unable to open port usb for programmer usbasp"},
        {"avrdude-8.2/10-success-v", done, ""},
        {"avrdude-8.2/11-success-vv", done, ""},
        {"avrdude-8.2/12-target-not-answering-v", errors({NoController}),
         "Error: program enable: target does not answer (0x01)"},
        {"avrdude-8.2/13-target-not-answering-vv", errors({NoController}),
         "Error usbasp_spi_program_enable() usbasp.c 786: program enable: target does not answer (0x01)"},
        {"avrdude-8.2/14-verify-error-v", errors({Verify}), "device 0x16 != input 0x12 at addr 0x0010 (error)"},
        {"avrdude-8.2/15-verify-error-vv", errors({Verify}), "device 0x16 != input 0x12 at addr 0x0010 (error)"},
    };
    // The fixture's path is also the row's name, so a failure points to its recording and one row
    // can be run alone.
    for (const auto &row : rows)
        QTest::newRow(row.fixture) << QString::fromLatin1(row.fixture) << row.expected
                                   << QString::fromUtf8(row.decidedBy);
}

void TestOutcome::judgesRealProgrammerOutput()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, expected);
    QFETCH(QString, decidedBy);
    Recording recording;
    CHECKED(readRecording(fixture, &recording));

    // Cut every 255 bytes: a run hands on whatever the pipe holds, so the
    // judgement must not depend on where the pieces end.
    QList<QByteArrayView> pieces;
    // The pieces are views into recording.output and copy nothing, so the recording must stay
    // unchanged while they are in use.
    const QByteArray &text = recording.output;
    // The last piece takes what is left: 600 bytes give pieces of 255, 255 and 90. An empty
    // recording gives no piece at all.
    for (qsizetype at = 0; at < text.size(); at += 255)
        pieces << QByteArrayView(text).sliced(at, qMin<qsizetype>(255, text.size() - at));
    QCOMPARE(judge(pieces, exited(recording.exitCode), recording.commandLine), expected);
    // The output is judged a second time because judge() returns texts without their details.
    // Taking first() is sound here: the comparison above has passed, and no row expects an empty
    // list.
    const QList<OutcomeMessage> shown = judgeMessages(pieces, exited(recording.exitCode), recording.commandLine);
    QCOMPARE(shown.first().detail, decidedBy);
}

// An empty programmer means that the line names none, either because it tells of no failure or
// because no usable name follows the words.
void TestOutcome::namesTheProgrammerNotOpened_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("programmer");

    // As avrdude 7.1 and 8.2 print them (tests/fixtures), and 6.x's form.
    QTest::newRow("7.x") << QByteArray("avrdude error: unable to open programmer usbtiny on port usb")
                         << QStringLiteral("usbtiny");
    QTest::newRow("7.x at -v") << QByteArray("avrdude main() error: unable to open programmer usbtiny on port usb")
                               << QStringLiteral("usbtiny");
    // The carriage return at the end belongs to the line as a terminal gets it and must not
    // disturb the name.
    QTest::newRow("7.x, a serial port")
        << QByteArray("avrdude error: unable to open programmer arduino on port /dev/ttyUSB9\r")
        << QStringLiteral("arduino");
    // Here the port comes first and the name ends the line, so nothing after the name can serve to
    // find its end.
    QTest::newRow("8.x") << QByteArray("Error: unable to open port usb for programmer usbasp")
                         << QStringLiteral("usbasp");
    // The quotes around the name are not part of it.
    QTest::newRow("6.x") << QByteArray("avrdude: opening programmer \"avrispmkII\" on port \"usb\" failed")
                         << QStringLiteral("avrispmkII");
    // The words "for programmer" also appear in the 8.x failure. They count only together with the
    // failure to open.
    QTest::newRow("a part list, no failure")
        << QByteArray("Valid parts for programmer usbasp are:") << QString();
    // What follows the words begins with an escape character. It must not be taken for a name,
    // since a name goes into the message shown to the user.
    QTest::newRow("no programmer id") << QByteArray("avrdude error: unable to open programmer \x1b]0;x on port usb")
                                      << QString();
    QTest::newRow("nothing after the words") << QByteArray("unable to open programmer ") << QString();
}

void TestOutcome::namesTheProgrammerNotOpened()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, programmer);
    QCOMPARE(programmerNotOpened(line), programmer);
}

// Head and tail are the kept ends of an output and omitted is the stretch between them. The rows
// differ in where the deciding line lies, because the message comes from the whole output but the
// quoted line can come only from what was kept.
void TestOutcome::showsDecidingLinesAsTheBoxCan_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("omitted");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("decidedBy");

    // The 300 letters are there to make the line longer than MaxShownLine.
    const QByteArray longLine = "avrdude error: checksum mismatch at line 3 of " + QByteArray(300, 'x') + ".hex\n";
    // The ellipsis takes the place of one character: MaxShownLine - 1 characters of the line and
    // the ellipsis make exactly MaxShownLine.
    QTest::newRow("a long line is cut")
        << longLine << QByteArray() << QByteArray() << Checksum
        << QString::fromLatin1(longLine.first(MaxShownLine - 1)) + u'…';
    // Each control character becomes one blank, and the blank that this puts at the very start is
    // trimmed. The tab next to a blank therefore shows as two blanks. The literal is split after
    // \x07 because the "a" of avrdude is a hex digit and would otherwise be read as part of the
    // escape.
    QTest::newRow("control characters are blanked")
        << QByteArray("\x1b[2J\x1b]0;x\x07" "avrdude error: checksum mismatch\t at line 3\n") << QByteArray() << QByteArray()
        << Checksum << QStringLiteral("[2J ]0;x avrdude error: checksum mismatch  at line 3");
    // The tail begins with a line break, so the line after it is known to be whole and can be
    // quoted.
    QTest::newRow("in the kept tail")
        << QByteArray("Writing | ###\n") << QByteArray(4096, '#') << QByteArray("\nError: checksum mismatch at line 3\n")
        << Checksum << QStringLiteral("Error: checksum mismatch at line 3");
    // The phrase was seen as it passed, so the message is right, but the line itself was not kept
    // and the detail stays empty.
    QTest::newRow("the line in the part left out")
        << QByteArray("Writing | ###\n") << QByteArray("avrdude error: checksum mismatch\n")
        << QByteArray("Reading\n") << Checksum << QString();
    // Joined directly, head and tail would read "usbty", a programmer that was never printed. With
    // bytes missing between them the name is unknown, so the general message is shown, without a
    // line.
    QTest::newRow("a programmer named across head and tail is not named")
        << QByteArray("avrdude error: unable to open programmer usbt") << QByteArray("in")
        << QByteArray("y on port usb\n")
        << Generic << QString();
}

void TestOutcome::showsDecidingLinesAsTheBoxCan()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, omitted);
    QFETCH(QByteArray, tail);
    QFETCH(QString, message);
    QFETCH(QString, decidedBy);

    // The judge sees the whole output, the box only what was kept of it.
    OutcomeJudge judge;
    judge.feed(head);
    judge.feed(omitted);
    judge.feed(tail);
    // The size of the omitted part tells the box that head and tail do not adjoin; its bytes are
    // not passed on.
    const QList<OutcomeMessage> shown = judge.messages(exited(1), CapturedText{head, omitted.size(), tail});
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, message);
    QCOMPARE(shown.first().detail, decidedBy);
}

// The rows set the text against the end of the run. A phrase counts whatever the exit code;
// without one, the words "error" and "ERROR" or a run that did not exit with 0 give the general
// message, and what remains is a success.
void TestOutcome::judgesTextAndRunEnd_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<RunEnd>("end");
    QTest::addColumn<QStringList>("expected");

    const RunEnd ok = exited(0);
    // The text has the verification error first, but the messages follow the order of the rules.
    QTest::newRow("two rules, in table order")
        << QByteArray("verification error\nInvalid device signature.\n") << ok << errors({NoController, Verify});
    // Five phrases on one line give five messages. The "error" among them adds no general one,
    // since a specific message already explains the run.
    QTest::newRow("all five rules")
        << QByteArray("checksum mismatch verification error Expected signature for Invalid device signature."
                      " error: could not find USB device")
        << ok << errors({NotFound, NoController, WrongController, Verify, Checksum});
    // Three phrases of one rule, two of them nearly the same, still give a single message.
    QTest::newRow("one dialog per rule")
        << QByteArray("Invalid device signature. target doesn't answer invalid device signature") << ok
        << errors({NoController});
    QTest::newRow("rule 1 suppresses the generic error")
        << QByteArray("avrdude: error: could not find USB device with vid=0x16c0") << ok << errors({NotFound});
    QTest::newRow("error alone") << QByteArray("some error here") << ok << errors({Generic});
    QTest::newRow("ERROR alone") << QByteArray("AN ERROR") << ok << errors({Generic});
    // "Error" in this spelling is no sign of failure by itself: with exit code 0 the run is a
    // success. In the next row it is the exit code 1 that makes the same text an error.
    QTest::newRow("Error alone, exit 0") << QByteArray("Error: something") << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("Error alone, exit 1") << QByteArray("Error: something") << exited(1) << errors({Generic});
    QTest::newRow("empty, exit 0") << QByteArray() << ok << QStringList{QStringLiteral("I:") + Done};
    // A run that printed nothing is judged by its exit code alone.
    QTest::newRow("empty, exit 3") << QByteArray() << exited(3) << errors({Generic});
    // The text names no error, so the status has to decide. The number 11 is not needed for that.
    QTest::newRow("crashed") << QByteArray("all fine") << RunEnd{RunEnd::Status::Crashed, 11, {}}
                             << errors({Generic});
    QTest::newRow("aborted") << QByteArray("writing") << RunEnd{RunEnd::Status::Aborted, 15, {}}
                             << errors({Generic});
    // The exit code is 0 here, so the status must be looked at before the code, or a program that
    // never ran would be reported as done.
    QTest::newRow("could not start")
        << QByteArray() << RunEnd{RunEnd::Status::FailedToStart, 0, QStringLiteral("no such program")}
        << errors({Generic});
    QTest::newRow("specific rule on a failed run, no generic")
        << QByteArray("Error: cannot find USB device") << exited(1) << errors({NotFound});
    // A verification mismatch counts only when "Error" stands before it on the same line. The two
    // rows after this one hold the same rule for warnings with a source position and for read-only
    // areas.
    QTest::newRow("bare verification mismatch is no phrase")
        << QByteArray("Warning: verification mismatch") << ok << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("-vv warning alone")
        << QByteArray("Warning avr_verify_mem() avr.c 1405: flash verification mismatch\n") << ok
        << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("read-only areas warning")
        << QByteArray("Warning: verification mismatch in r/o areas, expected for vectors and/or bootloader\n") << ok
        << QStringList{QStringLiteral("I:") + Done};
    // The memory's name between the mark and the phrase may be any, here eeprom and elsewhere
    // flash.
    QTest::newRow("error of another memory") << QByteArray("Error: eeprom verification mismatch\n") << exited(1)
                                             << errors({Verify});
    // The mark has to be a word of its own; "ErrorLog" merely begins with it.
    QTest::newRow("Error in a longer word is no mark")
        << QByteArray("ErrorLog x.c 1: flash verification mismatch\n") << ok << QStringList{QStringLiteral("I:") + Done};
    // The line break ends the reach of a mark, so an earlier error does not turn a later warning
    // into a failure.
    QTest::newRow("the mark on an earlier line does not count")
        << QByteArray("Error: something else\nWarning: flash verification mismatch\n") << ok
        << QStringList{QStringLiteral("I:") + Done};
    QTest::newRow("phrases are case-sensitive")
        << QByteArray("CHECKSUM MISMATCH, Verification Error") << ok << QStringList{QStringLiteral("I:") + Done};
    // No "error" and exit code 0, yet the programmer was not opened. With no name after the words,
    // the message cannot name it and the general one is used.
    QTest::newRow("a programmer not opened, however unnamed, is no success")
        << QByteArray("unable to open programmer \n") << ok << errors({Generic});
    // The length is given because the text holds NUL bytes, where a plain C string would end. The
    // 25 bytes are the 24 characters written and the literal's closing NUL, so the phrase is
    // followed by a NUL too.
    QTest::newRow("NUL before a phrase")
        << QByteArray("\0\0junk\0checksum mismatch", 25) << ok << errors({Checksum});
}

void TestOutcome::judgesTextAndRunEnd()
{
    QFETCH(QByteArray, text);
    QFETCH(RunEnd, end);
    QFETCH(QStringList, expected);
    QCOMPARE(judge({text}, end), expected);
}

// The runs all exit with 0, so the words in the text alone decide. A word inside a name from the
// command line is excused, but only where that name stands whole and exactly as given.
void TestOutcome::countsErrorsOutsideCommandNames_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("expected");

    const QStringList done{QStringLiteral("I:") + Done};
    QTest::newRow("a word of the command line")
        << QByteArray("avrdude -C /opt/error-kit/avrdude.conf -c usbasp") << QByteArray("/opt/error-kit/avrdude.conf\n")
        << done;
    QTest::newRow("a quoted file with a blank")
        << QByteArray("avrdude -U \"flash:w:my error.hex:i\"") << QByteArray("reading my error.hex\n") << done;
    // The output shows the file without the "flash:w:" before it, so the file inside the argument
    // has to be a name of its own.
    QTest::newRow("the file of an attached -U")
        << QByteArray("avrdude -Uflash:w:ERROR.hex") << QByteArray("reading ERROR.hex\n") << done;
    // The first "error" lies in the name and is excused; the second stands outside it and counts.
    QTest::newRow("a word beside the name")
        << QByteArray("avrdude -U fix-error-led.hex") << QByteArray("fix-error-led.hex: read error\n")
        << errors({Generic});
    // Names are compared with case, so this text does not hold the name at all and its ERROR
    // counts.
    QTest::newRow("the other word inside the name")
        << QByteArray("avrdude -U fix-error-led.hex") << QByteArray("fix-ERROR-led.hex\n") << errors({Generic});
    // While the text may go on, "fix-error-le" could still become the name. At the end it has not,
    // so the word held back until then must count.
    QTest::newRow("a name cut off by the end")
        << QByteArray("avrdude -U fix-error-led.hex") << QByteArray("reading fix-error-le") << errors({Generic});
    QTest::newRow("no name, no exception")
        << QByteArray("avrdude -U blink.hex") << QByteArray("reading fix-error-led.hex\n") << errors({Generic});
    // Written on Windows: the programmer is handed the name in UTF-8.
    QTest::newRow("a Windows-1251 launch file")
        << QByteArray("avrdude -U \xee\xf8\xe8\xe1\xea\xe0-error.hex")
        << QByteArray("reading \xd0\xbe\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0-error.hex\n") << done;
}

void TestOutcome::countsErrorsOutsideCommandNames()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, expected);
    QCOMPARE(judge({text}, exited(0), commandLine), expected);
}

void TestOutcome::findsWordsOutsideNamesHoweverCut()
{
    // Random texts of names, their parts and the words, fed whole and in
    // random pieces: the same answer as a plain search.
    const QList<QByteArray> words{"error", "ERROR"};
    // The names are chosen to get in each other's way: one is itself a word that is searched for,
    // one holds both words side by side, and the last contains the first.
    const QList<QByteArray> names{"fix-error-led.hex", "error", "ERROR-errorERROR", "flash:w:fix-error-led.hex:i"};
    // The parts can build a name, a name with a flaw or a bare word; "err" and "or" make a word
    // only when they meet.
    const QList<QByteArray> fragments{"fix-", "error", "-led.hex", "ERROR", "flash:w:", ":i", "err", "or", "\n", " "};
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 3000; ++round) {
        QByteArray text;
        for (int i = random->bounded(1, 14); i > 0; --i)
            text += fragments.at(random->bounded(fragments.size()));
        // Takes one or two neighbouring names, or just the last one when the start falls on it. A
        // name that was not given excuses nothing, though the text may still hold it.
        const QList<QByteArray> given = names.mid(random->bounded(names.size()), random->bounded(1, 3));
        WordsOutsideNames whole(words, given), cut(words, given);
        whole.feed(text);
        for (qsizetype at = 0; at < text.size();) {
            // Pieces of 1 to 8 bytes are shorter than the longer names, so these are regularly
            // spread over several calls of feed().
            const qsizetype size = qMin<qsizetype>(random->bounded(1, 9), text.size() - at);
            cut.feed(QByteArrayView(text).sliced(at, size));
            at += size;
        }
        const bool expected = wordOutsideNames(text, words, given);
        // The global generator is seeded anew for each run of the test, so the text and the names
        // are printed: the failing case could not be made again without them.
        QVERIFY2(whole.found() == expected && cut.found() == expected,
                 qPrintable(QString::fromLatin1(text + " / " + given.join(','))));
    }
}

void TestOutcome::findsPhrasesSplitAcrossPieces()
{
    // Every phrase of the table, cut at every point, with text around it;
    // one that counts only in an error message, in one, whose mark stands
    // close to the phrase or as far back on its line as is looked.
    for (const OutcomeRule &rule : outcomeRules()) {
        for (const PhraseScanner::Phrase &entry : rule.phrases) {
            // A phrase without lineBefore counts anywhere, so plain text before it is enough. One
            // with it needs the mark, and the list is replaced for it.
            QList<QByteArray> befores{"xx "};
            // "Error f() a.c 12: " is 18 characters long. With LineContext - 21 letters after it,
            // the mark begins LineContext - 3 bytes before the phrase, close to the limit of what
            // the scanner looks back on.
            if (entry.lineBefore)
                befores = {"xx\nError f() a.c 12: flash ",
                           "xx\nError f() a.c 12: " + QByteArray(PhraseScanner::LineContext - 21, 'm')};
            for (const QByteArray &before : std::as_const(befores)) {
                const QByteArray &phrase = entry.text;
                const QByteArray text = before + phrase + " yy";
                // Each pair of cuts makes three pieces. With second equal to cut the middle one is
                // empty, and with second at the end the last one is, so feeding an empty piece
                // must change nothing.
                for (qsizetype cut = 1; cut < text.size(); ++cut) {
                    for (qsizetype second = cut; second <= text.size(); ++second) {
                        // A new judge for each pair of cuts, since a phrase found once would stay
                        // found and hide a later miss.
                        OutcomeJudge judge;
                        judge.feed(QByteArrayView(text).first(cut));
                        judge.feed(QByteArrayView(text).sliced(cut, second - cut));
                        judge.feed(QByteArrayView(text).sliced(second));
                        // With exit code 0 and no mark of failure in the text around it, only the
                        // phrase can keep the result from being a success.
                        const QList<OutcomeMessage> shown = judge.messages(exited(0));
                        QVERIFY2(!shown.isEmpty() && shown.first().text != Done,
                                 qPrintable(QString::fromLatin1(text) + QStringLiteral(" cut at ")
                                            + QString::number(cut) + u',' + QString::number(second)));
                    }
                }
            }
        }
    }
}

// Unlike the recordings, these texts mix rules at random. What is right for a text is not known
// here; the test asks only that both ways of feeding agree in messages and order.
void TestOutcome::judgementIgnoresHowTheTextIsSplit()
{
    // Random texts built from fragments of phrases: the messages for a text
    // fed whole and fed in random pieces are the same.
    const QList<QByteArray> fragments = {"err", "or", "ERR", "OR", "checksum ", "mismatch", "verification ",
                                         "error", "USB device", "cannot find ", "double check ", "chip",
                                         "Expected signature for", "\n", "\0", " ", "Error: "};
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 2000; ++round) {
        QByteArray text;
        const int count = random->bounded(1, 12);
        for (int i = 0; i < count; ++i)
            text += fragments.at(random->bounded(fragments.size()));
        QList<QByteArrayView> pieces;
        for (qsizetype at = 0; at < text.size();) {
            // At 1 to 7 bytes a piece, a phrase such as "checksum mismatch" with its 17 bytes lies
            // in at least three of them.
            const qsizetype size = qMin<qsizetype>(random->bounded(1, 8), text.size() - at);
            pieces << QByteArrayView(text).sliced(at, size);
            at += size;
        }
        // Both sides end with code 0, so any difference can come only from the cuts.
        QCOMPARE(judge(pieces, exited(0)), judge({text}, exited(0)));
    }
}

void TestOutcome::scannerAgreesWithPlainSearch()
{
    // Long texts with phrases, near-misses and anchor pairs at random places,
    // above all around the 32-byte blocks of the vector filter and at the ends.
    const QList<PhraseScanner::Phrase> &phrases = outcomePhrases().phrases;
    // The marks and line breaks stand on their own here, so that chance puts them before, after or
    // on another line than a phrase that needs "Error" before it.
    QList<QByteArray> pieces = {"\n", "Error", "Error x() y.c 1: ", "Error: ", "Warning: ", ": "};
    for (const PhraseScanner::Phrase &phrase : phrases) {
        const QByteArray &p = phrase.text;
        // Besides the phrase itself: the phrase without its last byte, without its first, and only
        // its first two bytes, which may start a match but must not complete one. Each phrase must
        // therefore have at least two bytes.
        pieces << p << p.chopped(1) << p.mid(1) << p.first(2);
    }
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 3000; ++round) {
        // From 0 to 399 bytes, so that empty texts and texts shorter than one vector block occur
        // as well.
        QByteArray text(random->bounded(0, 400), 'x');
        // Every byte value may occur, NUL, line breaks and those above 127 among them, so a
        // scanner that treats char as signed or stops at NUL would show it.
        for (char &c : text)
            c = char(random->bounded(256));
        for (int n = random->bounded(0, 4); n > 0; --n) {
            const QByteArray &p = pieces.at(random->bounded(pieces.size()));
            // The place may be the very start or the very end. A later insertion can also land
            // inside an earlier one and break it, which is no problem: the plain search judges the
            // text as it finally stands.
            const qsizetype at = random->bounded(text.size() + 1);
            text.insert(at, p);
        }
        // Fed whole, and in pieces of up to 300 bytes.
        PhraseScanner whole(phrases), cut(phrases);
        whole.feed(text);
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype size = qMin<qsizetype>(random->bounded(1, 300), text.size() - at);
            cut.feed(QByteArrayView(text).sliced(at, size));
            at += size;
        }
        // found() takes a phrase's position in the list the scanner was made with, so each phrase
        // is checked alone and not just whether any was found.
        for (qsizetype i = 0; i < phrases.size(); ++i) {
            const bool expected = phraseOccurs(text, phrases.at(i));
            // The text is printed in hex, since random bytes would not survive as readable output
            // and the same text will not come again.
            QVERIFY2(whole.found(i) == expected && cut.found(i) == expected,
                     qPrintable(QString::fromLatin1(phrases.at(i).text) + QStringLiteral(" in ")
                                + QString::fromLatin1(text.toHex())));
        }
    }
}

// Creates only a core application without a GUI, so the tests of this class must do without
// windows and widgets.
QTEST_GUILESS_MAIN(TestOutcome)
#include "tst_outcome.moc"
