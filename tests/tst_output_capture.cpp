#include "output_capture.h"
#include "test_support.h"

using namespace morvelt;

class TestOutputCapture : public QObject
{
    Q_OBJECT

private slots:
    void keepsHeadAndTail_data();
    void keepsHeadAndTail();
    void givesTheLastBytes_data();
    void givesTheLastBytes();
};

void TestOutputCapture::keepsHeadAndTail_data()
{
    // Head and tail of 8 bytes each; pieces as they arrive.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");

    QTest::newRow("all of it") << QList<QByteArray>{"abc", "def\n", "ghij"} << QByteArray("abcdef\nghij")
                               << QByteArray();
    QTest::newRow("cut at line ends") << QList<QByteArray>{"ab\ncdefgh", "ijklmnop", "qr\nstuv"}
                                      << QByteArray("ab\n") << QByteArray("stuv");
    QTest::newRow("no line ends") << QList<QByteArray>{QByteArray(30, 'x')} << QByteArray(8, 'x')
                                  << QByteArray(8, 'x');
    QTest::newRow("whole character at the head's end")
        << QList<QByteArray>{"abcdefд", QByteArray(20, 'y')} << QByteArray("abcdefд") << QByteArray(8, 'y');
    QTest::newRow("character split at the head's end")
        << QList<QByteArray>{"abcdefgд", QByteArray(20, 'y')} << QByteArray("abcdefg") << QByteArray(8, 'y');
    QTest::newRow("three-byte character split at the head's end")
        << QList<QByteArray>{"abcdef€", QByteArray(20, 'y')} << QByteArray("abcdef") << QByteArray(8, 'y');
    QTest::newRow("character split at the tail's front")
        << QList<QByteArray>{QByteArray(20, 'x'), "zzzzzд", "abcdefg"} << QByteArray(8, 'x')
        << QByteArray("abcdefg");
}

void TestOutputCapture::keepsHeadAndTail()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    OutputCapture capture(8, 8);
    qint64 total = 0;
    for (const QByteArray &piece : pieces) {
        capture.append(piece);
        total += piece.size();
    }
    const CapturedText text = capture.text();
    QCOMPARE(text.head, head);
    QCOMPARE(text.tail, tail);
    // Every byte is either shown or counted as left out.
    QCOMPARE(text.head.size() + text.omitted + text.tail.size(), total);
    QCOMPARE(capture.totalBytes(), total);
}

void TestOutputCapture::givesTheLastBytes_data()
{
    // Head and tail of 8 bytes each.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("last");

    QTest::newRow("within the head") << QList<QByteArray>{"abcdef"} << 4 << QByteArray("cdef");
    QTest::newRow("more than there is") << QList<QByteArray>{"abc"} << 10 << QByteArray("abc");
    QTest::newRow("head and tail joined") << QList<QByteArray>{"abcdefgh", "ij", "kl"} << 6 << QByteArray("ghijkl");
    QTest::newRow("within one piece of the tail") << QList<QByteArray>{"abcdefgh", "ijklmnop"} << 3
                                                  << QByteArray("nop");
    QTest::newRow("across pieces, bytes between left out")
        << QList<QByteArray>{"abcdefgh", "12345678", "9ABCDEFG", "HIJ"} << 6 << QByteArray("EFGHIJ");
    QTest::newRow("all that is kept after a gap")
        << QList<QByteArray>{"abcdefgh", "12345678", "9ABCDEFG", "HIJ"} << 40 << QByteArray("9ABCDEFGHIJ");
}

void TestOutputCapture::givesTheLastBytes()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, count);
    QFETCH(QByteArray, last);
    OutputCapture capture(8, 8);
    for (const QByteArray &piece : pieces)
        capture.append(piece);
    QCOMPARE(capture.lastBytes(count), last);
}

QTEST_GUILESS_MAIN(TestOutputCapture)
#include "tst_output_capture.moc"
