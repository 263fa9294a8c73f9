#include "journal_sign.h"
#include "main_window.h"
#include "screen_fit.h"
#include "test_support.h"
#include "window_bench.h"

#include <QAccessible>
#include <QScreen>
#include <QWindow>

using namespace morvelt;

// Run once per screen (CTest sets the offscreen platform's screen, and in
// MORVELT_EXPECT whether the window fits there at its designed place, 732, 241).
class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void fitsFrames_data();
    void fitsFrames();
    void placesBenchesSideBySide_data();
    void placesBenchesSideBySide();
    void keepsWindowOnScreen();
    void showsEveryControlWhole();
    void showsBoardCountAndJournalWhole_data();
    void showsBoardCountAndJournalWhole();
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

void TestScreenFit::placesBenchesSideBySide_data()
{
    // A window of 225 × 224 framed 229 × 252, made for 732, 241; `room`:
    // how many benches the screen holds side by side.
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("room");
    QTest::addColumn<QPoint>("second");
    QTest::newRow("1920 × 1080") << QRect(0, 0, 1920, 1080) << 24 << QPoint(969, 241);
    QTest::newRow("1280 × 800") << QRect(0, 0, 1280, 800) << 10 << QPoint(969, 241);
    QTest::newRow("1024 × 768: none to the right") << QRect(0, 0, 1024, 768) << 8 << QPoint(495, 241);
    QTest::newRow("800 × 480: bench 0 itself moved") << QRect(0, 0, 800, 480) << 3 << QPoint(334, 228);
    QTest::newRow("left and top panels") << QRect(64, 32, 1216, 768) << 8 << QPoint(969, 241);
    QTest::newRow("room for one") << QRect(0, 0, 300, 260) << 1 << QPoint(47, 0);
    QTest::newRow("smaller than the frame") << QRect(0, 0, 200, 200) << 1 << QPoint(0, 0);
}

void TestScreenFit::placesBenchesSideBySide()
{
    QFETCH(QRect, available);
    QFETCH(int, room);
    QFETCH(QPoint, second);
    const QPoint designed(732, 241);
    const QSize frame(229, 252);
    const bool fits = frame.width() <= available.width() && frame.height() <= available.height();
    QCOMPARE(benchPosition(0, designed, frame, available), designed);
    QCOMPARE(benchPosition(-1, designed, frame, available), designed);
    QCOMPARE(benchPosition(1, designed, frame, available), second);
    // Bench 0 as the window's own fitting leaves it.
    QList<QRect> placed{QRect(fittedPosition(QRect(designed, frame), available), frame)};
    for (int number = 1; number < room + 6; ++number) {
        const QRect at(benchPosition(number, designed, frame, available), frame);
        const QString where = QStringLiteral("bench %1 at %2, %3").arg(number).arg(at.x()).arg(at.y());
        QVERIFY2(!fits || available.contains(at), qPrintable(where));
        for (const QRect &before : placed) {
            // Beside every bench before it while there is room; past that,
            // never exactly over one, where the screen can hold a frame.
            QVERIFY2(number >= room || !before.intersects(at), qPrintable(where));
            QVERIFY2(!fits || room == 1 || before.topLeft() != at.topLeft(), qPrintable(where));
        }
        placed << at;
    }
}

void TestScreenFit::keepsWindowOnScreen()
{
    const QByteArray expect = qgetenv("MORVELT_EXPECT");
    QVERIFY2(expect == "designed-position" || expect == "moved", "MORVELT_EXPECT is not set");
    ScratchFolder folder;
    folder.writeLaunchFile("T", "true");
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    // Only moved: its fixed size, 225 × 224, and all of the frame on the screen.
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
    if (expect == "designed-position")
        QCOMPARE(form.pos(), QPoint(732, 241));
    else
        QVERIFY(form.pos() != QPoint(732, 241));
}

void TestScreenFit::showsEveryControlWhole()
{
    // Each control within the window, none over another, and each text
    // whole, on this screen's size and scale.
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QList<QWidget *> controls;
    for (QWidget *control : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (control->isVisible())
            controls << control;
    for (QWidget *named : {static_cast<QWidget *>(titleLabel(form)), static_cast<QWidget *>(programButton(form)),
                           static_cast<QWidget *>(transcriptBox(form)), static_cast<QWidget *>(progressBar(form)),
                           static_cast<QWidget *>(statusBar(form))})
        QVERIFY2(controls.contains(named), qPrintable(named->objectName()));
    const auto where = [](const QWidget *control) {
        const QRect r = control->geometry();
        return QStringLiteral("%1 at (%2, %3) %4 × %5")
            .arg(control->objectName())
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QVERIFY2(form.rect().contains(controls.at(i)->geometry()), qPrintable(where(controls.at(i))));
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            QVERIFY2(!controls.at(i)->geometry().intersects(controls.at(j)->geometry()),
                     qPrintable(where(controls.at(i)) + QStringLiteral(" over ") + where(controls.at(j))));
    }

    const QLabel *title = titleLabel(form);
    QVERIFY2(title->width() >= title->sizeHint().width() && title->height() >= title->sizeHint().height(),
             qPrintable(where(title)));
    const QPushButton *button = programButton(form);
    const QFontMetrics buttonFont = button->fontMetrics();
    QVERIFY2(buttonFont.horizontalAdvance(button->text()) < button->width() && buttonFont.height() < button->height(),
             qPrintable(where(button)));
    const QStatusBar *bar = statusBar(form);
    const QFontMetrics barFont = bar->fontMetrics();
    QVERIFY2(barFont.horizontalAdvance(bar->currentMessage()) < bar->width() && barFont.height() <= bar->height(),
             qPrintable(where(bar)));
}

void TestScreenFit::showsBoardCountAndJournalWhole_data()
{
    // The journal's state, the day's count and the board number; `shown`:
    // what the window must show whole, each piece where it belongs (the
    // number in its field, the rest in the status bar); `cut`: whether the
    // state is too long for the bar, so that only its first notes show and
    // the tool tip has it all.
    QTest::addColumn<JournalState>("state");
    QTest::addColumn<DayCount>("count");
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<int>("attempt"); // the press's attempt at the board
    JournalState on;
    on.checked = true;
    JournalState outage = on;
    outage.fault.cause = JournalFault::Cause::Unreachable;
    outage.spool.waiting = 1205;
    JournalState diskFull = on;
    diskFull.fault.cause = JournalFault::Cause::DiskFull;
    diskFull.spool.inDanger = 2;
    diskFull.late = 1;
    diskFull.spool.waiting = 3;
    diskFull.spool.setAside = 1;
    QTest::newRow("all written") << on << DayCount{1041, 12} << QStringLiteral("LN2-001066")
                                 << QStringList{QStringLiteral("Готово: 1041 · Ошибок: 12")} << false << 1;
    QTest::newRow("an outage") << outage << DayCount{41, 2} << QStringLiteral("LN2-001205")
                               << QStringList{QStringLiteral("нет связи, не записано 1205"), QStringLiteral("41"),
                                              QStringLiteral("2")}
                               << false << 1;
    QTest::newRow("before the journal is tried") << JournalState() << DayCount{0, 0} << QStringLiteral("1066")
                                                 << QStringList{QStringLiteral("подключение…")} << false << 1;
    QTest::newRow("a long label") << on << DayCount{7, 0} << QStringLiteral("ORDER-2026-LINE2-001066")
                                  << QStringList{QStringLiteral("Готово: 7 · Ошибок: 0")} << false << 1;
    QTest::newRow("five notes") << diskFull << DayCount{41, 2} << QStringLiteral("1066")
                                << QStringList{QStringLiteral("диск заполнен"), QStringLiteral("41"), QStringLiteral("2")}
                                << true << 1;
    QTest::newRow("a retry") << on << DayCount{41, 2} << QStringLiteral("LN2-001066")
                             << QStringList{QStringLiteral("Готово: 41 · Ошибок: 2")} << false << 2;
    QTest::newRow("a long label, retried often") << outage << DayCount{41, 2}
                                                 << QStringLiteral("ORDER-2026-LINE2-001066")
                                                 << QStringList{QStringLiteral("нет связи, не записано 1205")} << false
                                                 << 12;
}

void TestScreenFit::showsBoardCountAndJournalWhole()
{
    // On this screen's scale, nothing of it is cut in its middle, and a
    // screen reader reads it all.
    QFETCH(JournalState, state);
    QFETCH(DayCount, count);
    QFETCH(QString, board);
    QFETCH(QStringList, shown);
    QFETCH(bool, cut);
    QFETCH(int, attempt);
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.showJournalState(state);
    form.showDayCount(count);
    form.showBoardNumber(board, attempt);

    const LinkStatusBar *bar = statusBar(form);
    const QString line = bar->currentMessage();
    const QFontMetrics barType(bar->font());
    QVERIFY2(barType.horizontalAdvance(line) <= bar->lineWidth(),
             qPrintable(QStringLiteral("«%1» is %2 wide, the bar %3").arg(line).arg(barType.horizontalAdvance(line)).arg(bar->lineWidth())));
    QVERIFY2(bar->font().pointSizeF() >= QApplication::font(bar).pointSizeF() * LinkStatusBar::MinimumScale * 0.97,
             qPrintable(line));
    for (const QString &piece : shown)
        QVERIFY2(line.contains(piece), qPrintable(QStringLiteral("«%1» in «%2»").arg(piece, line)));
    // Cut, where it must be, after a whole note, and the count still there.
    QCOMPARE(line.contains(u'…') && !line.contains(QStringLiteral("подключение…")), cut);
    const QString whole = journalLine(state, count, board, attempt);
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<LinkStatusBar *>(bar))->text(QAccessible::Name), whole);
    QVERIFY2(bar->toolTip().startsWith(whole), qPrintable(bar->toolTip()));

    const auto *field = form.findChild<QLabel *>(QStringLiteral("boardLabel"));
    QVERIFY(field && field->isVisible());
    // A retry of a long label in its shorter form, its whole text read out.
    QCOMPARE(field->text(), board.size() > 20 ? shortBoardNumberText(board, attempt) : boardNumberText(board, attempt));
    const QFontMetrics fieldType(field->font());
    QVERIFY2(fieldType.horizontalAdvance(field->text()) <= field->width() && fieldType.height() <= field->height() + 2,
             qPrintable(QStringLiteral("%1 wide, the field %2").arg(fieldType.horizontalAdvance(field->text())).arg(field->width())));
    QVERIFY(form.rect().contains(field->geometry()));
    QVERIFY(!field->geometry().intersects(titleLabel(form)->geometry()));
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel *>(field))->text(QAccessible::Name),
             boardNumberText(board, attempt));
}

QTEST_MAIN(TestScreenFit)
#include "tst_screen_fit.moc"
