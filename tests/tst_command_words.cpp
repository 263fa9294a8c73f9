/*
 * Checks which -U operations updateOperations() finds in the words that commandWords() makes of a
 * command line. Each row pairs a line with the expected operations in their order, and one test
 * method compares them field by field.
 */
#include "command_words.h"
#include "test_support.h"

using namespace morvelt;

Q_DECLARE_METATYPE(morvelt::UpdateOperation)

class TestCommandWords : public QObject
{
    Q_OBJECT

private slots:
    void findsUpdateOperations_data();
    void findsUpdateOperations();
};

void TestCommandWords::findsUpdateOperations_data()
{
    QTest::addColumn<QByteArray>("commandLine");
    QTest::addColumn<QList<UpdateOperation>>("expected");

    // Builds an expected operation from plain literals; an empty format means that the command
    // line named none.
    const auto op = [](const char *memory, char16_t letter, const char *file, const char *format) {
        return UpdateOperation{QString::fromUtf8(memory), QChar(letter), QString::fromUtf8(file),
                               QString::fromUtf8(format)};
    };
    QTest::newRow("write with a format") << QByteArray("avrdude -c usbasp -p m8 -U flash:w:blink.hex:i")
                                         << QList{op("flash", u'w', "blink.hex", "i")};
    QTest::newRow("no format") << QByteArray("avrdude -U eeprom:v:data.eep")
                               << QList{op("eeprom", u'v', "data.eep", "")};
    QTest::newRow("attached") << QByteArray("avrdude -Uflash:w:blink.hex:i")
                              << QList{op("flash", u'w', "blink.hex", "i")};
    // A bare file name stands for a write to flash with format "a", unlike the long form without a
    // format, which leaves the format empty.
    QTest::newRow("short form") << QByteArray("avrdude -U blink.hex") << QList{op("flash", u'w', "blink.hex", "a")};
    QTest::newRow("short form, attached") << QByteArray("avrdude -Ublink.hex")
                                          << QList{op("flash", u'w', "blink.hex", "a")};
    // Splitting at each colon would give five parts, with "C" as the file. The colon of the drive
    // has to stay in the name, and the format is what follows the last one.
    QTest::newRow("a Windows path with a format") << QByteArray("avrdude -U flash:w:C:\\fw\\blink.hex:i")
                                                  << QList{op("flash", u'w', "C:\\fw\\blink.hex", "i")};
    // Here the drive's colon is the single one, and it must not turn "C" into a memory name.
    QTest::newRow("a Windows path, short form") << QByteArray("avrdude -U C:/fw/blink.hex")
                                                << QList{op("flash", u'w', "C:/fw/blink.hex", "a")};
    QTest::newRow("quoted, with a blank") << QByteArray("avrdude -U \"flash:w:my fw.hex:i\"")
                                          << QList{op("flash", u'w', "my fw.hex", "i")};
    QTest::newRow("several, a read among them")
        << QByteArray("avrdude -U flash:w:a.hex:i -U lfuse:r:fuse.txt:h -U eeprom:w:b.eep:i")
        << QList{op("flash", u'w', "a.hex", "i"), op("lfuse", u'r', "fuse.txt", "h"), op("eeprom", u'w', "b.eep", "i")};
    QTest::newRow("an immediate value") << QByteArray("avrdude -U lfuse:w:0xe1:m")
                                        << QList{op("lfuse", u'w', "0xe1", "m")};
    // An option without its value yields no operation.
    QTest::newRow("-U at the end") << QByteArray("avrdude -c usbasp -U") << QList<UpdateOperation>();
    QTest::newRow("after --") << QByteArray("avrdude -- -U flash:w:a.hex") << QList<UpdateOperation>();
    // The first word names the program, so it is no option even if it looks like one.
    QTest::newRow("the program itself") << QByteArray("-Ua.hex") << QList<UpdateOperation>();
}

void TestCommandWords::findsUpdateOperations()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(QList<UpdateOperation>, expected);
    const QList<UpdateOperation> found = updateOperations(commandWords(commandLine));
    // Compared first, as a failure returns here and the loop below then never indexes past the end
    // of expected.
    QCOMPARE(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        QCOMPARE(found.at(i).memory, expected.at(i).memory);
        QCOMPARE(found.at(i).op, expected.at(i).op);
        QCOMPARE(found.at(i).file, expected.at(i).file);
        QCOMPARE(found.at(i).format, expected.at(i).format);
    }
}

QTEST_GUILESS_MAIN(TestCommandWords)
#include "tst_command_words.moc"
