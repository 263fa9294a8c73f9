#include "output_capture.h"
#include "test_support.h"

using namespace morvelt;

class TestOutputCapture : public QObject
{
    Q_OBJECT

private slots:
    void keepsHeadAndTail_data();
    void keepsHeadAndTail();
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

QTEST_GUILESS_MAIN(TestOutputCapture)
#include "tst_output_capture.moc"
