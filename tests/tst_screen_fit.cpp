#include "main_window.h"
#include "screen_fit.h"
#include "test_support.h"

#include <QScreen>
#include <QWindow>

using namespace morvelt;

// Run once per screen (CTest sets the offscreen platform's screen, and in
// MORVELT_EXPECT whether the Part's position fits it).
class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void fitsFrames_data();
    void fitsFrames();
    void keepsWindowOnScreen();
};

void TestScreenFit::fitsFrames_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("fitted");
    const QRect screen(0, 0, 1024, 768);
    QTest::newRow("fits: stays") << QRect(732, 241, 229, 252) << screen << QPoint(732, 241);
    QTest::newRow("right edge beyond") << QRect(915, 301, 287, 315) << screen << QPoint(737, 301);
    QTest::newRow("bottom edge beyond") << QRect(100, 600, 229, 252) << screen << QPoint(100, 516);
    QTest::newRow("both beyond") << QRect(900, 700, 229, 252) << screen << QPoint(795, 516);
    QTest::newRow("left of a panel") << QRect(10, 241, 229, 252) << QRect(64, 0, 960, 768) << QPoint(64, 241);
    QTest::newRow("under a top panel") << QRect(732, 0, 229, 252) << QRect(0, 32, 1024, 736) << QPoint(732, 32);
    QTest::newRow("larger than the screen: title bar stays")
        << QRect(100, 100, 500, 400) << QRect(0, 0, 400, 300) << QPoint(0, 0);
    QTest::newRow("second screen") << QRect(1900, 241, 229, 252) << QRect(1024, 0, 1280, 1024) << QPoint(1900, 241);
}

void TestScreenFit::fitsFrames()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, available);
    QFETCH(QPoint, fitted);
    QCOMPARE(fittedPosition(frame, available), fitted);
}

void TestScreenFit::keepsWindowOnScreen()
{
    const QByteArray expect = qgetenv("MORVELT_EXPECT");
    QVERIFY2(expect == "part-position" || expect == "moved", "MORVELT_EXPECT is not set");
    ScratchFolder folder;
    folder.writeLaunchFile("T", "true");
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Only moved: the Part's size, and all of the frame on the screen.
    QCOMPARE(form.size(), QSize(225, 224));
    const QRect available = form.screen()->availableGeometry();
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("frame (%1, %2, %3 × %4) on a screen of %5 × %6")
                            .arg(form.frameGeometry().x())
                            .arg(form.frameGeometry().y())
                            .arg(form.frameGeometry().width())
                            .arg(form.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    if (expect == "part-position")
        QCOMPARE(form.pos(), QPoint(732, 241));
    else
        QVERIFY(form.pos() != QPoint(732, 241));
}

QTEST_MAIN(TestScreenFit)
#include "tst_screen_fit.moc"
