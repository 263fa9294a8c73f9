#include "live_transcript.h"
#include "test_support.h"
#include "text_decoding.h"
#include "transcript.h"

#include <QRegularExpression>

using namespace morvelt;
using namespace Qt::StringLiterals;

namespace {

// The box's text as a series of updates leaves it.
void apply(QString *shown, const TranscriptUpdate &update)
{
    QVERIFY2(update.keep <= shown->size(), qPrintable(QStringLiteral("keep %1 of %2").arg(update.keep).arg(shown->size())));
    *shown = shown->first(update.keep) + update.text;
}

} // namespace

class TestTranscript : public QObject
{
    Q_OBJECT

private slots:
    void formatsTranscript_data();
    void formatsTranscript();
    void showsOutputAsItArrives_data();
    void showsOutputAsItArrives();
    void boundsLongOutput();
    void leavesHeadLineWithoutLineEnds();
};

void TestTranscript::formatsTranscript_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("omitted");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("shown");

    QTest::newRow("UTF-8") << QByteArray("avrdude -U flash:w:прошивка.hex") << QByteArray("ок\n") << qint64(0)
                           << QByteArray() << QString()
                           << "Командная строка:\navrdude -U flash:w:прошивка.hex\n\nок\n";
    QTest::newRow("Windows-1251 command, UTF-8 output")
        << QByteArray("avrdude \xef\xf0\xee\xe1\xe0") << QByteArray("проба") << qint64(0) << QByteArray() << QString()
        << "Командная строка:\navrdude проба\n\nпроба";
    QTest::newRow("line ends of every kind, and a NUL")
        << QByteArray("c") << QByteArray("crlf\r\nlf\ncr\rnul\0end\n", 20) << qint64(0) << QByteArray() << QString()
        << "Командная строка:\nc\n\ncrlf\nlf\ncr\nnul\u2400end\n";
    QTest::newRow("head and tail") << QByteArray("c") << QByteArray("first\n") << qint64(123456789)
                                   << QByteArray("last\n") << QString()
                                   << "Командная строка:\nc\n\nfirst\n[… пропущено 123456789 байт …]\nlast\n";
    QTest::newRow("note after unterminated output")
        << QByteArray("c") << QByteArray("partial") << qint64(0) << QByteArray()
        << QStringLiteral("Программирование прервано.")
        << "Командная строка:\nc\n\npartial\nПрограммирование прервано.";
    QTest::newRow("a long line stays one line")
        << QByteArray(2500, 'c') << QByteArray(2500, 'z') << qint64(0) << QByteArray() << QString()
        << QStringLiteral("Командная строка:\n") + QString(2500, u'c') + QStringLiteral("\n\n") + QString(2500, u'z');
}

void TestTranscript::formatsTranscript()
{
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, head);
    QFETCH(qint64, omitted);
    QFETCH(QByteArray, tail);
    QFETCH(QString, note);
    QFETCH(QString, shown);
    const Transcript transcript{command, {head, omitted, tail}, note};
    QCOMPARE(transcript.text(), shown);
}

void TestTranscript::showsOutputAsItArrives_data()
{
    // Output that fits the live head, in the pieces it arrives in; an update
    // after each piece.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("shownAfterEach");

    QTest::newRow("lines in pieces") << QList<QByteArray>{"ab", "c\r", "\nd"}
                                     << QStringList{u"ab"_s, u"abc\n"_s, u"abc\nd"_s};
    QTest::newRow("a character split between pieces")
        << QList<QByteArray>{"x\xd0", "\xb4y"} << QStringList{u"x"_s, u"xдy"_s};
    QTest::newRow("not UTF-8 after all: shown again as Windows-1251")
        << QList<QByteArray>{"ok\n", "\xcf\xf0\n"} << QStringList{u"ok\n"_s, u"ok\nПр\n"_s};
    QTest::newRow("NUL") << QList<QByteArray>{QByteArray("a\0", 2), "b"} << QStringList{u"a\u2400"_s, u"a\u2400b"_s};
}

void TestTranscript::showsOutputAsItArrives()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, shownAfterEach);
    LiveTranscript live;
    OutputCapture capture;
    QString shown = QStringLiteral("an earlier run's text");
    CHECKED(apply(&shown, live.begin("cmd")));
    const QString header = QStringLiteral("Командная строка:\ncmd\n\n");
    QCOMPARE(shown, header);
    TranscriptUpdate update;
    QVERIFY(!live.next(capture, &update));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        capture.append(pieces.at(i));
        QVERIFY(live.next(capture, &update));
        QVERIFY2(update.keep >= header.size(), "the header is never laid out again");
        CHECKED(apply(&shown, update));
        QCOMPARE(shown, header + shownAfterEach.at(i));
        QVERIFY(!live.next(capture, &update));
    }
}

void TestTranscript::boundsLongOutput()
{
    // Numbered lines, far more than the live view shows: it shows their
    // head, the marker with the count of bytes between, and their tail.
    LiveTranscript live;
    OutputCapture capture;
    QString shown;
    CHECKED(apply(&shown, live.begin("cmd")));
    const qsizetype header = shown.size();
    QByteArray all;
    qint64 lastOmitted = 0;
    qsizetype keptSince = -1;
    for (int line = 0; line < 20000; ++line) {
        const QByteArray text = "avrdude: line " + QByteArray::number(line) + '\n';
        all += text;
        capture.append(text);
        if (line % 997 != 0)
            continue;
        TranscriptUpdate update;
        QVERIFY(live.next(capture, &update));
        CHECKED(apply(&shown, update));
        const QRegularExpressionMatch marker =
            QRegularExpression(QStringLiteral("\n\\[… пропущено (\\d+) байт …\\]\n")).match(shown);
        if (!marker.hasMatch()) {
            // Nothing is left out yet.
            QVERIFY(all.size() <= LiveTranscript::HeadBytes + LiveTranscript::TailBytes);
            QCOMPARE(shown.sliced(header), QString::fromLatin1(all));
            continue;
        }
        const QString head = shown.sliced(header, marker.capturedStart() - header + 1);
        const QString tail = shown.sliced(marker.capturedEnd());
        const qint64 omitted = marker.captured(1).toLongLong();
        // Whole lines from the start and from the end, every byte shown or
        // counted, and no more than the bounds.
        QVERIFY(QString::fromLatin1(all).startsWith(head));
        QVERIFY(QString::fromLatin1(all).endsWith(tail));
        QVERIFY(head.endsWith(u'\n') && tail.endsWith(u'\n'));
        QCOMPARE(head.size() + omitted + tail.size(), all.size());
        QVERIFY(head.size() <= LiveTranscript::HeadBytes);
        QVERIFY(tail.size() <= LiveTranscript::TailBytes);
        QVERIFY(omitted > lastOmitted);
        lastOmitted = omitted;
        // After the first cut the head is never laid out again.
        if (keptSince >= 0)
            QCOMPARE(update.keep, keptSince);
        keptSince = header + head.size();
    }
    QVERIFY(lastOmitted > 0);
}

void TestTranscript::leavesHeadLineWithoutLineEnds()
{
    // A flood without a single line end: the head is one line, and the line
    // end that the marker needs after it is not the head's own. Once it is
    // there, updates leave that line, its end included, as it is (laying it
    // out again costs a frame), and what shows is still the head, the
    // marker and the tail.
    LiveTranscript live;
    OutputCapture capture;
    QString shown;
    CHECKED(apply(&shown, live.begin("cmd")));
    const qsizetype header = shown.size();
    QByteArray all;
    qsizetype headLine = -1; // the head's line end, once the marker follows it
    for (int word = 0; word < 20000; ++word) {
        const QByteArray text = "Send: [" + QByteArray::number(word % 256, 16) + "] ";
        all += text;
        capture.append(text);
        if (word % 499 != 0)
            continue;
        TranscriptUpdate update;
        QVERIFY(live.next(capture, &update));
        if (headLine >= 0)
            QVERIFY2(update.keep > headLine, qPrintable(QStringLiteral("keep %1, line end at %2").arg(update.keep).arg(headLine)));
        CHECKED(apply(&shown, update));
        const QRegularExpressionMatch marker =
            QRegularExpression(QStringLiteral("\n\\[… пропущено (\\d+) байт …\\]\n")).match(shown);
        if (!marker.hasMatch()) {
            QCOMPARE(shown.sliced(header), QString::fromLatin1(all));
            continue;
        }
        const QString head = shown.sliced(header, marker.capturedStart() - header);
        const QString tail = shown.sliced(marker.capturedEnd());
        QVERIFY(!head.contains(u'\n'));
        QVERIFY(QString::fromLatin1(all).startsWith(head));
        QVERIFY(QString::fromLatin1(all).endsWith(tail));
        QCOMPARE(head.size() + marker.captured(1).toLongLong() + tail.size(), all.size());
        headLine = marker.capturedStart();
    }
    QVERIFY(headLine > header);
}

QTEST_GUILESS_MAIN(TestTranscript)
#include "tst_transcript.moc"
