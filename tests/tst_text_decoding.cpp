// Windows-1251 by the project's own table, on every platform: each of the 128
// upper bytes against what iconv decodes it to (tests/fixtures/windows-1251.txt,
// written by tests/windows/windows_1251_rows.sh).
#include "text_decoding.h"

#include <QFile>
#include <QTest>

using namespace morvelt;

class TextDecodingTest : public QObject
{
    Q_OBJECT

private slots:
    void upperByte_data();
    void upperByte();
    void wholeText_data();
    void wholeText();
};

void TextDecodingTest::upperByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QFile rows(QStringLiteral(MORVELT_TEST_FIXTURES "/windows-1251.txt"));
    QVERIFY2(rows.open(QIODevice::ReadOnly), qPrintable(rows.fileName()));
    int count = 0;
    while (!rows.atEnd()) {
        const QList<QByteArray> fields = rows.readLine().trimmed().split(' ');
        QCOMPARE(fields.size(), 2);
        bool ok = false;
        const char byte = char(fields.at(0).toUInt(&ok, 16));
        QVERIFY(ok);
        // iconv has no character for 0x98; Windows and ICU keep the byte as
        // the control character of its number.
        const char16_t point = fields.at(1) == "-" ? char16_t(0x98) : char16_t(fields.at(1).toUInt(&ok, 16));
        QVERIFY(ok);
        // Between ASCII letters: a lone upper byte is never UTF-8.
        QTest::addRow("0x%s", fields.at(0).constData())
            << (QByteArray("a") + byte + 'b') << (u'a' + QString(QChar(point)) + u'b');
        ++count;
    }
    QCOMPARE(count, 128);
}

void TextDecodingTest::upperByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeLaunchText(bytes), text);
}

void TextDecodingTest::wholeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("a Windows-1251 title") << QByteArray("\xcf\xf0\xee\xf8\xe8\xe2\xea\xe0 \xb9" "5") << u"Прошивка №5"_qs;
    QTest::newRow("UTF-8 stays UTF-8") << QByteArray("Прошивка №5") << u"Прошивка №5"_qs;
    // One byte that is not UTF-8 makes the whole text Windows-1251.
    QTest::newRow("UTF-8 with one stray byte")
        << QByteArray("\xd0\x9f\xff") << QString(QChar(0x0420) + QString(QChar(0x045F)) + QChar(0x044F));
    QTest::newRow("ASCII and a NUL") << QByteArray("avrdude\0-c", 10) << QString::fromLatin1("avrdude\0-c", 10);
    QTest::newRow("empty") << QByteArray() << QString();
}

void TextDecodingTest::wholeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(decodeLaunchText(bytes), text);
}

QTEST_GUILESS_MAIN(TextDecodingTest)
#include "tst_text_decoding.moc"
