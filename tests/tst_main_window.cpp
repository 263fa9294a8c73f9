/*
 * Drives the main window the way a user does, with clicks, key events, activation and closing, and
 * checks what comes back: caption, message boxes, transcript, focus and what a screen reader is
 * told. Shell commands and recorded programmer output take the programmer's place, named in a
 * launch file that has to be written before the bench opens the window, because the caption is
 * read then. A DialogCloser is set up before the step that raises a message box; it records what
 * each box showed and answers it, so a modal box does not stop the test. Runs and boxes work
 * through the event loop, so tests wait for a cycle or a condition before comparing, and wait a
 * short fixed time where something must not happen.
 */
#include "application.h"
#include "bench_slot.h"
#include "dialog_closer.h"
#include "journal_sign.h"
#include "link_status_bar.h"
#include "main_window.h"
#include "message_dialogs.h"
#include "program_button.h"
#include "test_support.h"
#include "transcript_box.h"
#include "window_bench.h"

#include <QAccessible>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTextBlock>

#include <csignal>

using namespace morvelt;

namespace {

// Receives the URLs the desktop would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Holds the URLs in the order they came. The test compares the whole list, so a second opening
    // fails it just as a missing one does.
    QList<QUrl> opened;
public slots:
    // QDesktopServices finds this by its name, given as the string "open", so it has to stay a
    // slot of that name taking one QUrl; renaming it would still compile.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot ending in _data fills
// a table, and the slot of the same name without the ending runs once for each row, fetching
// columns by name; the type in QFETCH must match the type given to addColumn.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test, so the application is set up before a window
    // exists.
    void initTestCase()
    {
        // Named as main() names it.
        QCoreApplication::setApplicationName(QStringLiteral("morvelt"));
        // Runs after the name is set. reportsLaunchFileErrors() expects a box captioned "morvelt",
        // the same string as that name.
        prepareApplication();
    }
    void showsItsFixedTexts();
    void namesEveryControlForScreenReaders();
    void takesCaptionFromLaunchFileOnce();
    void showsTitleExactly_data();
    void showsTitleExactly();
    void reportsLaunchFileErrors_data();
    void reportsLaunchFileErrors();
    void movesFocusAndPressesByKeys();
    void heldKeyStartsNoRun_data();
    void heldKeyStartsNoRun();
    void keyHeldAcrossBoxesRunsOnce_data();
    void keyHeldAcrossBoxesRunsOnce();
    void showsOutcomeDialogsInOrder();
    void showsTheLinesThatDecidedUnderTheMessage();
    void saysHowTheJournalStands_data();
    void saysHowTheJournalStands();
    void tellsARepairedSpoolOnce();
    void closedForGoodTakesNoPress();
    void showsTranscriptLines();
    void boxTakesLiveUpdates_data();
    void boxTakesLiveUpdates();
    void boxTakesALongTextWhole_data();
    void boxTakesALongTextWhole();
    void followsTheEndUnlessScrolledAway();
    void keepsLongLinesWhole_data();
    void keepsLongLinesWhole();
    void asksBeforeAborting();
    void questionClosesWithItsRun();
    void yesEndsEverythingTheRunStarted();
    void closingDuringRunEndsChild();
    void closingAsksOnlyDuringRun_data();
    void closingAsksOnlyDuringRun();
    void pressDuringAbortAsksNothing();
    void boxUndoesAnEarlyMove();
    void boxStandsOverItsBenchWhileOthersAreOpen_data();
    void boxStandsOverItsBenchWhileOthersAreOpen();
    void opensWebPageOnClick();
    void widensShortBoxesForTheirCaption_data();
    void widensShortBoxesForTheirCaption();
    void endsReportsWithAFullStop_data();
    void endsReportsWithAFullStop();
    void cutsALongTitleForTheCaption_data();
    void cutsALongTitleForTheCaption();
};

// Uses a bare MainWindow that is never shown and has no launch file behind it, so these are the
// texts the window is built with.
void TestMainWindow::showsItsFixedTexts()
{
    // Before the launch file's title is read. Where the controls stand is
    // checked on screens of each size and scale by tst_screen_fit.
    MainWindow form;
    // This caption also stays when the launch file cannot be read, as reportsLaunchFileErrors()
    // checks.
    QCOMPARE(form.windowTitle(), QStringLiteral("Form1"));
    // Moved and closed, never resized, minimised or maximised.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // The flags are read back from the widget, so this checks what the window asks of the window
    // manager, not what a given desktop draws.
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    // The version is joined on by the compiler as adjacent string literals, so MORVELT_VERSION has
    // to be defined as a quoted string.
    QCOMPARE(titleLabel(form)->text(), QStringLiteral("Morvelt " MORVELT_VERSION));
    QVERIFY(titleLabel(form)->font().bold());
    QCOMPARE(programButton(form)->text(), QStringLiteral("Программировать"));
    QVERIFY(transcriptBox(form)->isReadOnly());
    QVERIFY(transcriptBox(form)->toPlainText().isEmpty());
    QCOMPARE(progressBar(form)->value(), 0);
    QVERIFY(!progressBar(form)->isTextVisible());
    QCOMPARE(statusBar(form)->currentMessage(), QStringLiteral("г. Томск https://morvelt.example"));
    QCOMPARE(statusBar(form)->cursor().shape(), Qt::PointingHandCursor);
}

// Asks Qt's accessibility layer, not the widgets, for the names, since a progress bar or a text
// box has no caption that could serve as its name by itself.
void TestMainWindow::namesEveryControlForScreenReaders()
{
    MainWindow form;
    const QList<QWidget *> controls = {titleLabel(form), programButton(form), transcriptBox(form), progressBar(form),
                                       statusBar(form)};
    // The failure message gives the object name, because the loop alone would not tell which of
    // the controls lacks a name.
    for (QWidget *control : controls) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(control);
        QVERIFY(face);
        QVERIFY2(!face->text(QAccessible::Name).isEmpty(), qPrintable(control->objectName()));
    }
    // The loop only asks for some name; for the button it must be the very text it shows.
    QCOMPARE(QAccessible::queryAccessibleInterface(programButton(form))->text(QAccessible::Name),
             QStringLiteral("Программировать"));

    // The window itself is a frame (AT-SPI "frame") named by its caption.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(&form);
    QVERIFY(window);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QStringLiteral("Form1"));
}

// Checks that the title is read on opening and not again, by changing the launch file afterwards
// and then giving the window two occasions to read it: a finished run and a fresh activation.
void TestMainWindow::takesCaptionFromLaunchFileOnce()
{
    WindowBench bench;
    bench.folder.writeLaunchFile("Прошивка ATmega8", "true");
    bench.open();
    QTRY_COMPARE(bench.form->windowTitle(), QStringLiteral("Прошивка ATmega8"));

    // A later activation, or closing an outcome dialog, reads nothing again.
    bench.folder.writeLaunchFile("Другое", "true");
    // Needed from here on: the click below ends in a verdict box, which would otherwise stay open.
    DialogCloser closer;
    programButton(*bench.form)->click();
    bench.waitForCycle();
    // The form must be active again after its box closed; otherwise the move to the other window
    // would not take activation away from it.
    QTRY_VERIFY(bench.form->isActiveWindow());
    // A second top-level window takes the activation, so that activating the form afterwards is a
    // real change and delivers its events.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    bench.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(bench.form.get()));
    // Gives a reading put off to the event loop the time to happen, since an unchanged caption
    // proves nothing before that.
    QTest::qWait(20);
    QCOMPARE(bench.form->windowTitle(), QStringLiteral("Прошивка ATmega8"));
}

// Titles are given as raw bytes because the encoding is part of the case. The rows with brackets
// are there because Qt treats "[*]" in a window title as the place of its "modified" mark.
void TestMainWindow::showsTitleExactly_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("caption");
    QTest::newRow("UTF-8") << QByteArray("Прошивка") << "Прошивка";
    // These bytes are not UTF-8: 0xCF opens a two-byte character, but 0xF0 cannot continue one. So
    // the title has to be read as Windows-1251 to come out as expected.
    QTest::newRow("Windows-1251") << QByteArray("\xcf\xf0\xee\xf8\xe8\xe2\xea\xe0") << "Прошивка";
    QTest::newRow("placeholder alone") << QByteArray("Bench [*]") << "Bench [*]";
    // Qt drops a lone "[*]" from an unmodified window and shows a doubled one as a single "[*]".
    // Both forms must reach the screen as written, so the title needs escaping before it is set.
    QTest::newRow("placeholders and pairs") << QByteArray("Bench [*] A[*][*]B") << "Bench [*] A[*][*]B";
    // An odd run is the hard case for the escaping: doubling must be done for each placeholder,
    // not for each pair already found.
    QTest::newRow("three in a row") << QByteArray("[*][*][*]") << "[*][*][*]";
    QTest::newRow("almost a placeholder") << QByteArray("[*] [* ] *]") << "[*] [* ] *]";
}

// Compares the title of the native window, which Qt has already rid of its placeholders.
// QWidget::windowTitle() would return the string as it was set, escapes included.
void TestMainWindow::showsTitleExactly()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, caption);
    WindowBench bench;
    bench.folder.writeLaunchFile(title, "true");
    bench.open();
    QTRY_COMPARE(bench.form->windowHandle()->title(), caption);
    QCOMPARE(QAccessible::queryAccessibleInterface(bench.form.get())->text(QAccessible::Name), caption);
}

// The limit counts UTF-16 units of the decoded title, not bytes of the file. A cut title gets an
// ellipsis on top of the limit, and the cut moves back where it would split what the reader sees
// as one character.
void TestMainWindow::cutsALongTitleForTheCaption_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QString>("caption");
    const qsizetype bound = MaxCaptionLength;
    const QString ellipsis(QChar(0x2026));
    // Over the X server's 16 MB request.
    QTest::newRow("17 MB") << QByteArray(17 * 1024 * 1024, 'A') << QString(bound, u'A') + ellipsis;
    // One letter over the limit, though each letter takes two bytes. Counting bytes would cut this
    // title at half its allowed length.
    QTest::newRow("Cyrillic, in UTF-8") << QByteArray("Ж").repeated(bound + 1) << QString(bound, u'Ж') + ellipsis;
    // 0xC6 followed by 0xC6 is not valid UTF-8, so each byte is one Windows-1251 letter.
    QTest::newRow("Windows-1251") << QByteArray("\xc6").repeated(3 * bound) << QString(bound, u'Ж') + ellipsis;
    // Exactly as long as allowed: nothing is cut, so no ellipsis may appear.
    QTest::newRow("the bound itself stays whole") << QByteArray(bound, 'a') << QString(bound, u'a');
    // The four bytes make one character of two UTF-16 units, the first within the limit and the
    // second past it. Cutting at the limit would leave half a pair, so the whole character goes
    // and one unit stays unused. The "b" is a literal of its own because it is a hex digit and
    // would be taken into the escape before it.
    QTest::newRow("a pair of surrogates across the bound")
        << QByteArray(bound - 1, 'a') + "\xf0\x9f\x98\x80" "b" << QString(bound - 1, u'a') + ellipsis;
    // The "e" would be the last unit that fits and its combining accent the first that does not.
    // Keeping the bare "e" would show another letter, so both go.
    QTest::newRow("a letter and its accent across the bound")
        << QByteArray(bound - 1, 'a') + "e\xcc\x81" "b" << QString(bound - 1, u'a') + ellipsis;
    // Here the pair fills the last two units exactly and stays; only the "b" after it is cut. This
    // catches a cut that steps back from a pair even when it fits.
    QTest::newRow("a pair of surrogates before the bound")
        << QByteArray(bound - 2, 'a') + "\xf0\x9f\x98\x80" "b" << QString(bound - 2, u'a') + QStringLiteral("😀") + ellipsis;
}

// Checks both the native window and the name a screen reader gets, so the two cannot be cut
// differently.
void TestMainWindow::cutsALongTitleForTheCaption()
{
    QFETCH(QByteArray, title);
    QFETCH(QString, caption);
    WindowBench bench;
    bench.folder.writeLaunchFile(title, "true");
    bench.open();
    QTRY_COMPARE(bench.form->windowHandle()->title(), caption);
    QCOMPARE(QAccessible::queryAccessibleInterface(bench.form.get())->text(QAccessible::Name), caption);
}

// Both rows leave no readable launch file; they differ in whether something else stands under its
// name.
void TestMainWindow::reportsLaunchFileErrors_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<QString>("text");
    QTest::newRow("missing") << false << "File not found.";
    QTest::newRow("a folder in its place") << true << "File access denied.";
}

// The error is reported twice: on opening, without a press, and again at a press. In between, the
// window must have come back with focus on its button.
void TestMainWindow::reportsLaunchFileErrors()
{
    QFETCH(bool, directory);
    QFETCH(QString, text);
    WindowBench bench;
    // The name is relative, so the folder is made in the process's current directory. It must be
    // there before open(), which is when the launch file is first read.
    if (directory)
        QVERIFY(QDir().mkdir(QStringLiteral("avrdude.conf")));
    // Set up before open(), since here the opening itself raises a box.
    DialogCloser closer;
    bench.open();
    QTRY_COMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().caption, QStringLiteral("morvelt"));
    QCOMPARE(closer.seen.first().text, text);
    QCOMPARE(closer.seen.first().icon, QMessageBox::Critical);
    QCOMPARE(closer.seen.first().buttons, QStringList{QStringLiteral("OK")});
    // Focus returns only once the closed box has handed activation back, which takes the event
    // loop a moment.
    QTRY_VERIFY(programButton(*bench.form)->hasFocus());
    QVERIFY(bench.form->isActiveWindow());
    QCOMPARE(bench.form->windowTitle(), QStringLiteral("Form1"));

    // The same report at a press; nothing runs, the window stays usable.
    programButton(*bench.form)->click();
    // The count goes from 1 to 2: the second press reads the launch file anew and reports again,
    // and does not stay silent because the fault was told before.
    QTRY_COMPARE(closer.seen.size(), 2);
    QCOMPARE(closer.seen.last().text, text);
    QVERIFY(!bench.form->cycle().isRunning());
    QVERIFY(bench.transcript().isEmpty());
    QTRY_VERIFY(programButton(*bench.form)->hasFocus());
}

// Sends the keys to the native window, so Qt passes each one to whichever control has focus. Sent
// to a widget directly, they would say nothing about the focus.
void TestMainWindow::movesFocusAndPressesByKeys()
{
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "true");
    DialogCloser closer;
    bench.open();
    QWindow *window = bench.form->windowHandle();
    QVERIFY(programButton(*bench.form)->hasFocus());

    // Enter with a modifier does nothing.
    for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
        QTest::keyClick(window, Qt::Key_Return, held);
    // Time enough for a run of "true" to end and show its verdict, had one of the keys started it.
    QTest::qWait(50);
    QVERIFY(closer.seen.isEmpty());

    // Return, Enter and Space each run a cycle.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        // The list of boxes is emptied after each key, so that the count of 1 and first() speak of
        // this key's run alone.
        QTest::keyClick(window, key);
        QTRY_COMPARE(closer.seen.size(), 1);
        QCOMPARE(closer.seen.first().text, QStringLiteral("Готово"));
        // The next key must find the cycle over; during a run, a press asks whether to abort.
        bench.waitForCycle();
        closer.seen.clear();
    }

    // The Tab chain has two stops, the button and the transcript. Tab goes there and back, and
    // Return while the transcript has focus starts nothing.
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(transcriptBox(*bench.form)->hasFocus());
    QTest::keyClick(window, Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(closer.seen.isEmpty());
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(programButton(*bench.form)->hasFocus());
    QTest::keyClick(window, Qt::Key_Backtab);
    QVERIFY(transcriptBox(*bench.form)->hasFocus());
}

void TestMainWindow::heldKeyStartsNoRun_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

// The events go straight to the button, and the button has not seen the key's first press: that
// went to the box which has just closed.
void TestMainWindow::heldKeyStartsNoRun()
{
    // A key held down while the verdict closes goes on to the button as
    // repeats, then its release: no run. A fresh press then runs one.
    QFETCH(int, key);
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "true");
    DialogCloser closer;
    bench.open();
    QWidget *button = programButton(*bench.form);
    QVERIFY(button->hasFocus());
    // A real key event carries its text: Return and Enter send a carriage return, Space a blank.
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    for (int repeat = 0; repeat < 3; ++repeat) {
        // The last argument marks the event as an automatic repeat. Each repeat is a press and a
        // release, both marked.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QApplication::sendEvent(button, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text, true);
        QApplication::sendEvent(button, &release);
    }
    // The real release carries no repeat mark and looks like the end of a click. The button must
    // ignore it because no press of its own came before it.
    QKeyEvent lastRelease(QEvent::KeyRelease, key, Qt::NoModifier, text, false);
    QApplication::sendEvent(button, &lastRelease);
    QTest::qWait(100);
    QVERIFY(!bench.form->cycle().isRunning());
    QVERIFY(closer.seen.isEmpty());

    // Shows that the ignored events left nothing behind in the button: one ordinary stroke gives
    // exactly one verdict.
    QTest::keyClick(button, Qt::Key(key));
    QTRY_COMPARE(closer.captions(), QStringList{QStringLiteral("Information: Готово")});
}

// Each of three keys is combined with each of three ways to send repeats, which makes nine rows.
void TestMainWindow::keyHeldAcrossBoxesRunsOnce_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // How the platform sends the key's repeats: marked as such; as presses
    // of their own (X11 with detectable repeats, when Qt misses one); or as
    // a release and a press of one moment (X11 without).
    QTest::addColumn<QString>("repeats");
    for (const char *repeats : {"marked", "unmarked presses", "release and press"}) {
        QTest::addRow("Return, %s", repeats) << int(Qt::Key_Return) << Qt::KeyboardModifiers() << QString::fromLatin1(repeats);
        // The keypad's Enter arrives with the keypad modifier. It must still run a cycle, although
        // Enter with Shift, Ctrl or Alt does not.
        QTest::addRow("Enter, %s", repeats) << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                            << QString::fromLatin1(repeats);
        QTest::addRow("Space, %s", repeats) << int(Qt::Key_Space) << Qt::KeyboardModifiers() << QString::fromLatin1(repeats);
    }
}

// The count of boxes is the measure throughout. "own" is the number of runs the key may start by
// itself, and each of the three rounds adds one by click(). For Return, own is 1: one box before
// the rounds, four after them, still four after the release, five after a fresh press.
void TestMainWindow::keyHeldAcrossBoxesRunsOnce()
{
    // A key goes down and stays down while verdict after verdict opens and
    // closes (the button pressed by other means between them): it starts
    // the one run of its own press at most, closes no verdict, and its
    // release clicks nothing. Only a fresh press then runs.
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, repeats);
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "true");
    DialogCloser closer;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    // As the platform sends them, stamped with the platform's time: to a
    // window, which hands them on to its focused control.
    ulong now = 1000;
    // The timestamp is set by hand because in the "release and press" rows only equal times tell a
    // repeat from a user's quick second stroke.
    const auto send = [&](QWindow *to, QEvent::Type type, bool repeat, ulong at) {
        QKeyEvent event(type, key, modifiers, text, repeat);
        event.setTimestamp(at);
        QGuiApplication::sendEvent(to, &event);
    };
    // Three repeats, 33 ms apart. In the "release and press" rows both events of a repeat get the
    // same time; in the other rows only the press is sent, with the repeat mark only in the
    // "marked" rows.
    const auto repeatInto = [&](QWindow *to) {
        for (int i = 0; i < 3; ++i) {
            now += 33;
            if (repeats == u"release and press")
                send(to, QEvent::KeyRelease, false, now);
            send(to, QEvent::KeyPress, repeats == u"marked", now);
        }
    };
    // Read by the answer below while a box is open: as long as it is true, the box gets repeats
    // before it is answered.
    bool held = false;
    bool verdictsStayed = true;
    // Called with the box on screen. The repeats go into the box's own window, as they would from
    // a key still down, and then the box must still be visible. The flag is only gathered here and
    // judged after the rounds.
    closer.answer = [&](const DialogCloser::Seen &) {
        QWidget *box = QApplication::activeModalWidget();
        if (held)
            repeatInto(box->windowHandle());
        verdictsStayed = verdictsStayed && box->isVisible();
        return QString();
    };
    bench.open();
    QWindow *window = bench.form->windowHandle();
    ProgramButton *button = programButton(*bench.form);
    QVERIFY(button->hasFocus());

    held = true;
    // Only the press is sent. Its release follows far below, so the key counts as down through all
    // the rounds.
    send(window, QEvent::KeyPress, false, now);
    // Return and Enter press at once; Space once it is let go.
    qsizetype own = key == Qt::Key_Space ? 0 : 1;
    // For Space this expects 0, which holds at once; for Return and Enter it waits for the verdict
    // of the run they started.
    QTRY_COMPARE(closer.seen.size(), own);
    bench.waitForCycle();
    for (qsizetype round = 1; round <= 3; ++round) {
        QTRY_VERIFY(button->hasFocus());
        repeatInto(window);
        // Only in the first round. From then on that run is counted in own, so the sums below hold
        // for every row alike.
        if (key == Qt::Key_Space && repeats == u"release and press" && round == 1) {
            // Its first repeat's release is, when it comes, the same as a
            // release of the user's: Space's own run.
            own = 1;
            QTRY_COMPARE(closer.seen.size(), own);
            bench.waitForCycle();
        }
        // Time for a wrongly started run to show itself, before the two checks that none did.
        QTest::qWait(50);
        QVERIFY2(!bench.form->cycle().isRunning(), "a held key started a run");
        QCOMPARE(closer.seen.size(), own + round - 1);
        // click() does not go through the keyboard, so it must start a run even while the key is
        // held. The verdict it leads to then receives the repeats.
        button->click();
        bench.waitForCycle();
        QCOMPARE(closer.seen.size(), own + round);
    }
    // A repeat that nothing marks as one may answer a box as a press would;
    // a run it never starts.
    if (repeats != u"unmarked presses")
        QVERIFY2(verdictsStayed, "a held key closed a verdict");
    QTRY_VERIFY(button->hasFocus());
    held = false;
    // Comes 200 ms after the last event, so it cannot be taken for the release half of a repeat,
    // whose press would bear the same time.
    send(window, QEvent::KeyRelease, false, now += 200);
    QTest::qWait(50);
    QCOMPARE(closer.seen.size(), own + 3);

    // A press well after the release, and a release 100 ms later: a complete stroke that is no
    // repeat in any of the three ways. It serves Return, which runs on the press, and Space, which
    // runs on the release.
    send(window, QEvent::KeyPress, false, now += 200);
    send(window, QEvent::KeyRelease, false, now += 100);
    QTRY_COMPARE(closer.seen.size(), own + 4);
    bench.waitForCycle();
}

// One bench does three runs. The launch file is rewritten between them and each press obeys the
// new command, so the command is read at every press although the title is read only once.
void TestMainWindow::showsOutcomeDialogsInOrder()
{
    WindowBench bench;
    bench.folder.write(QStringLiteral("out.txt"), "Invalid device signature.\nverification error\n");
    bench.folder.writeLaunchFile("T", "cat out.txt");
    DialogCloser closer;
    bench.open();
    programButton(*bench.form)->click();
    bench.waitForCycle();
    // Compared without waiting: when waitForCycle() returns, the last box of the run has already
    // been shown and closed.
    QCOMPARE(closer.seen.size(), 2);
    QCOMPARE(closer.seen.at(0).caption, QStringLiteral("Error"));
    QCOMPARE(closer.seen.at(0).icon, QMessageBox::Critical);
    QCOMPARE(closer.seen.at(0).text, QStringLiteral("Программируемый контроллер не обнаружен."));
    QCOMPARE(closer.seen.at(0).buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(closer.seen.at(1).text, QStringLiteral("Ошибка верификации."));

    // The second line of a two-line message stands on a line of its own.
    bench.folder.write(QStringLiteral("out.txt"), "avrdude: Expected signature for ATmega8 is 1E 93 07\n");
    // Emptied before each further run, so that the count and first() belong to that run only.
    closer.seen.clear();
    programButton(*bench.form)->click();
    bench.waitForCycle();
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().text, QStringLiteral("Программируемый контроллер не обнаружен.\n"
                                                      "Проверьте соответствие выбранного и используемого контроллера"));

    bench.folder.writeLaunchFile("T", "true");
    closer.seen.clear();
    programButton(*bench.form)->click();
    bench.waitForCycle();
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().caption, QStringLiteral("Information"));
    QCOMPARE(closer.seen.first().icon, QMessageBox::Information);
    QCOMPARE(closer.seen.first().text, QStringLiteral("Готово"));
    // The bar is back at its start after the last verdict, ready for the next run.
    QCOMPARE(progressBar(*bench.form)->value(), 0);
}

// The box shows the translated message and, below it, the programmer's own lines that led to it,
// unchanged.
void TestMainWindow::showsTheLinesThatDecidedUnderTheMessage()
{
    // What avrdude 7.1 printed for a wrong chip.
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "cat " MORVELT_TEST_FIXTURES "/avrdude-7.1/06-wrong-chip.txt");
    DialogCloser closer;
    bench.open();
    programButton(*bench.form)->click();
    bench.waitForCycle();
    QCOMPARE(closer.seen.size(), 1);
    QCOMPARE(closer.seen.first().text, QStringLiteral("Программируемый контроллер не обнаружен.\n"
                                                      "Проверьте соответствие выбранного и используемого контроллера"));
    // Both lines belong to the verdict: the signature that was read and the one expected. The
    // recorded run printed more, and the rest must not appear here.
    QCOMPARE(closer.seen.first().detail, QStringLiteral("avrdude: device signature = 0x1e950f (probably m328p)\n"
                                                        "avrdude error: expected signature for ATmega8 is 1E 93 07"));
    QVERIFY(closer.seen.first().detailPlainAndSmaller);

    // However long the programmer's lines, and whatever they hold, the box
    // shows them as text, a few lines tall, in the middle of the screen.
    QByteArray line = "<b>avrdude error:</b> checksum mismatch " + QByteArray(5000, 'x') + '\n';
    // Four lines of some 5000 characters each, starting with markup. Taken as rich text the tags
    // would vanish, and shown in full the lines would make the box larger than the screen.
    bench.folder.write(QStringLiteral("out.txt"), line + line + line + line);
    bench.folder.writeLaunchFile("T", "cat out.txt");
    closer.seen.clear();
    programButton(*bench.form)->click();
    bench.waitForCycle();
    QCOMPARE(closer.seen.size(), 1);
    const DialogCloser::Seen &box = closer.seen.first();
    QVERIFY(box.detail.startsWith(QStringLiteral("<b>avrdude error:</b> checksum mismatch xxx")));
    QVERIFY(box.detailPlainAndSmaller);
    // The available area leaves out panels and docks, so the box must not lie under them either.
    const QRect screen = bench.form->screen()->availableGeometry();
    QVERIFY2(screen.contains(box.geometry), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.geometry.x())
                                                           .arg(box.geometry.y()).arg(box.geometry.width())
                                                           .arg(box.geometry.height())));
    QVERIFY(box.geometry.height() < screen.height() / 2);
    // Two pixels of play allow for rounding when an odd width is centred.
    QVERIFY(qAbs(box.geometry.center().x() - screen.center().x()) <= 2);
}

// Each row gives a journal state, the short sign for it and the text shown on closing while
// records are left. J and S in the texts are the names that saysHowTheJournalStands() passes for
// the journal and the spool file.
void TestMainWindow::saysHowTheJournalStands_data()
{
    QTest::addColumn<JournalState>("state");
    QTest::addColumn<QString>("sign");
    QTest::addColumn<QString>("closing");

    using Cause = JournalFault::Cause;
    // The arguments are four numbers in a row, easily swapped: waiting, in danger, late, set
    // aside. The state is also marked as checked, which the plain JournalState() of the second row
    // is not.
    const auto stateOf = [](int waiting, int inDanger, int late, int setAside, Cause cause) {
        JournalState state;
        state.spool.waiting = waiting;
        state.spool.inDanger = inDanger;
        state.spool.setAside = setAside;
        state.late = late;
        state.fault.cause = cause;
        state.checked = true;
        return state;
    };
    QTest::newRow("all written") << stateOf(0, 0, 0, 0, Cause::None) << "Журнал: вкл." << "";
    QTest::newRow("not tried yet") << JournalState() << "Журнал: подключение…" << "";
    QTest::newRow("waiting for the server")
        << stateOf(2, 0, 0, 0, Cause::Unreachable) << "Журнал: нет связи, не записано 2"
        << "Записей, ещё не записанных в журнал J: 2. Они сохранены в файле S и будут записаны при следующем запуске "
           "Morvelt с этим журналом.";
    // Records in no file are never called saved.
    QTest::newRow("a full disk")
        << stateOf(1, 2, 0, 0, Cause::None) << "Журнал: не сохранено 2!, не записано 1"
        << "Записей, ещё не записанных в журнал J: 1. Они сохранены в файле S и будут записаны при следующем запуске "
           "Morvelt с этим журналом.\nЗаписей, которые НЕ удалось сохранить ни в одном файле: 2. Они будут потеряны. "
           "Проверьте место на диске и права на файл S.";
    // A late record is in no file yet, so on closing it counts among those that will be lost,
    // although the sign only says it is not saved yet. With none waiting, the sentence on saved
    // records is left out.
    QTest::newRow("a hand-off that ran out")
        << stateOf(0, 0, 1, 0, Cause::None) << "Журнал: запись ещё не сохранена"
        << "Записей, которые НЕ удалось сохранить ни в одном файле: 1. Они будут потеряны. Проверьте место на диске и "
           "права на файл S.";
    // While the fault lasts, a new start would not help, so the text ties the writing to the cause
    // being removed, and does not promise it for the next start. The refused record gets a
    // sentence of its own.
    QTest::newRow("a lasting fault, a record set aside")
        << stateOf(3, 0, 0, 1, Cause::MissingGrant) << "Журнал: ошибка: нет прав, не записано 3, отложено 1"
        << "Записей, ещё не записанных в журнал J: 3. Они сохранены в файле S и будут записаны, когда будет устранена "
           "причина: нет прав.\nЗаписей, которые журнал не принял и которые отложены в файле S: 1.";
}

// QTEST compares with the column named in its second argument, so these names must match those in
// the table.
void TestMainWindow::saysHowTheJournalStands()
{
    QFETCH(JournalState, state);
    QTEST(journalSign(state), "sign");
    QTEST(journalLeftText(state, QStringLiteral("J"), QStringLiteral("S")), "closing");
}

// The state is handed to the window directly, so no journal has to be damaged for the test.
void TestMainWindow::tellsARepairedSpoolOnce()
{
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "true");
    DialogCloser closer;
    bench.open();
    JournalState state;
    state.spool.salvaged = QStringLiteral("/state/spool.sqlite.damaged-20261215-210000");
    bench.form->showJournalState(state);
    QTRY_COMPARE(closer.captions(), QStringList{QStringLiteral("Morvelt: ") + spoolSalvagedText(state.spool.salvaged)});
    // The next report differs in its count but still names the same salvaged file. Journal states
    // come repeatedly, and the user must not get the box at each of them.
    state.spool.waiting = 1;
    bench.form->showJournalState(state);
    QTest::qWait(100);
    QCOMPARE(closer.seen.size(), 1);
}

// closeForGood() is told apart from an ordinary close: it hides the window at once, and no box is
// seen.
void TestMainWindow::closedForGoodTakesNoPress()
{
    // Morvelt ends (a signal): while the journal finishes, the window is
    // gone and a key starts nothing.
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "true");
    DialogCloser closer;
    bench.open();
    bench.form->closeForGood();
    QVERIFY(!bench.form->isVisible());
    // Sent to the button itself, because a hidden window has no focus that could lead the key
    // there.
    QTest::keyClick(programButton(*bench.form), Qt::Key_Return);
    QTest::qWait(200);
    QVERIFY(!bench.form->cycle().isRunning());
    QVERIFY(closer.seen.isEmpty());
}

void TestMainWindow::showsTranscriptLines()
{
    WindowBench bench;
    // The length is given because the data holds a NUL byte, at which the conversion from a plain
    // literal would stop. It must be corrected with the text: 20 counts each escape as one byte.
    bench.folder.write(QStringLiteral("out.bin"), QByteArray("crlf\r\nlf\ncr\rnul\0end\n", 20));
    bench.folder.writeLaunchFile("T", "cat out.bin");
    DialogCloser closer;
    bench.open();
    // The transcript is only replaced once the child has ended; the progress
    // bar is back at 0 before the first dialog.
    int progressAtDialog = -1;
    // Reads the bar at the moment a dialog is open. The value starts at -1, so the last check also
    // fails if no dialog came.
    closer.answer = [&](const DialogCloser::Seen &) {
        progressAtDialog = progressBar(*bench.form)->value();
        return QString();
    };
    programButton(*bench.form)->click();
    bench.waitForCycle();
    // CR LF, a lone LF and a lone CR each end one line, and the NUL byte appears as the visible
    // sign U+2400. The command line and a blank line come before the output.
    QCOMPARE(bench.transcript(), QStringLiteral("Командная строка:\ncat out.bin\n\ncrlf\nlf\ncr\nnul\u2400end\n"));
    QCOMPARE(progressAtDialog, 0);
}

void TestMainWindow::boxTakesLiveUpdates_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");
    QTest::newRow("a new run replaces the last one")
        << "Командная строка:\nold\n\nearlier run\n" << 0 << "Командная строка:\nnew\n\n"
        << "Командная строка:\nnew\n\n";
    // The 14 characters kept are the whole of the old text, 8 for the header with its blank line
    // and 6 for "first" with its line end, so this is a plain append.
    QTest::newRow("output follows") << "header\n\nfirst\n" << 14 << "second\n" << "header\n\nfirst\nsecond\n";
    // Only the first 8 characters stay, "header" and two line ends; the marker with its count and
    // the line after it are replaced.
    QTest::newRow("the tail is replaced") << "header\n\n[… 10 …]\nend" << 8 << "[… 20 …]\nlater"
                                          << "header\n\n[… 20 …]\nlater";
}

// The box stands alone, with no window or cycle, so only its own handling of an update is tested.
void TestMainWindow::boxTakesLiveUpdates()
{
    // While a run goes on, the box shows what the cycle sends it (what that
    // is, the cycle's own test checks): it keeps the characters it is told
    // to keep and shows the new text after them.
    QFETCH(QString, before);
    QFETCH(int, keep);
    QFETCH(QString, text);
    QFETCH(QString, after);
    TranscriptBox box;
    box.replaceText(before);
    box.applyUpdate({keep, text});
    QCOMPARE(box.toPlainText(), after);
}

// The texts hold at least 2 Mi characters. Rows where something follows send it while the box is
// still filling, if the text is filled in pieces.
void TestMainWindow::boxTakesALongTextWhole_data()
{
    // What comes next: nothing, or the next update with the characters it
    // keeps (-1: none of the text) and its text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inPieces");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("next");
    // What avrdude 8.2 printed for a good flash at -vv, over and over.
    QFile run(QStringLiteral(MORVELT_TEST_FIXTURES "/avrdude-8.2/11-success-vv.txt"));
    QVERIFY2(run.open(QIODevice::ReadOnly), qPrintable(run.fileName()));
    const QString once = QString::fromUtf8(run.readAll());
    // The copies are strung together, so without a closing line end the last line of one would run
    // into the first of the next.
    QVERIFY(once.endsWith(u'\n'));
    QString lines;
    while (lines.size() < 2 * 1024 * 1024)
        lines += once;
    // A single line cannot be shared out over pieces of whole lines, so the box must take it in
    // one go, however long it is.
    const QString oneLine(2 * 1024 * 1024, u'x');
    QTest::newRow("many lines, left alone") << lines << true << -1 << QString();
    // Drops the last three characters and writes on from there. The place of the change lies in
    // lines the box has not received yet, so the fill and the update have to agree on it.
    QTest::newRow("many lines, then output that follows them")
        << lines << true << int(lines.size() - 3) << QStringLiteral("end\nmore");
    // Keeps nothing: the pieces still outstanding belong to a text that is gone and must never be
    // added.
    QTest::newRow("many lines, then a new run") << lines << true << 0 << QStringLiteral("Командная строка:\nnew\n");
    QTest::newRow("one line") << oneLine << false << -1 << QString();
    QTest::newRow("one line, then output that follows it")
        << oneLine << false << int(oneLine.size()) << QStringLiteral("\nend");
}

void TestMainWindow::boxTakesALongTextWhole()
{
    // A long text of many lines shows its start at once and gets its other
    // lines a piece at a time; whatever comes next, the box ends up holding
    // exactly the text it was given and what followed, nothing twice.
    QFETCH(QString, text);
    QFETCH(bool, inPieces);
    QFETCH(int, keep);
    QFETCH(QString, next);
    TranscriptBox box;
    // The box gets a small size and is shown first, so the text arrives in a visible box, as it
    // does in use.
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.replaceText(text);
    // Asked before the event loop runs again, so the state seen is that straight after the call,
    // with further pieces still to come.
    QCOMPARE(box.isFilling(), inPieces);
    QCOMPARE(box.document()->firstBlock().text(), text.section(u'\n', 0, 0));
    if (inPieces)
        QVERIFY(box.document()->characterCount() < text.size());
    QString expected = text;
    // Applied without waiting for the fill to end, which is the case this test is about. The
    // expected text is worked out from the full text, not from what the box holds so far.
    if (keep >= 0) {
        box.applyUpdate({keep, next});
        expected = text.first(keep) + next;
    }
    QTRY_VERIFY(!box.isFilling());
    // Pieces still to come of a replaced text would show up here.
    QTest::qWait(50);
    QCOMPARE(box.toPlainText(), expected);
}

// The child writes two batches with a pause to act in between: the view is at the end for the
// first and scrolled up for the second.
void TestMainWindow::followsTheEndUnlessScrolledAway()
{
    WindowBench bench;
    bench.folder.writeLaunchFile("T", child("batches.sh") + " 100");
    DialogCloser closer;
    bench.open();
    // Taken after open(), because the window and its transcript exist only from then on.
    QScrollBar *bar = transcriptBox(*bench.form)->verticalScrollBar();
    programButton(*bench.form)->click();

    // At the end, the view follows new output, as a terminal does.
    QTRY_VERIFY(bench.transcript().contains(QStringLiteral("first batch, line 99\n")));
    // The text must be taller than the view; otherwise the next comparison would be 0 with 0 and
    // prove nothing.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // Scrolled up to read, it stays where the user put it.
    bar->setValue(3);
    QTRY_VERIFY(bench.transcript().contains(QStringLiteral("second batch, line 99\n")));
    QCOMPARE(bar->value(), 3);
    // Position 3 must not happen to be the end, or staying there could not be told from following.
    QVERIFY(bar->maximum() > 3);
    bench.waitForCycle();
}

// A length of 0 leaves the command as short as it is. The last row has no line end, so nothing may
// be added to close the line.
void TestMainWindow::keepsLongLinesWhole_data()
{
    QTest::addColumn<int>("commandLength");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<bool>("lineEnd");
    QTest::newRow("command of 1 000 characters") << 1000 << 10 << true;
    QTest::newRow("command of 100 000 characters") << 100000 << 10 << true;
    QTest::newRow("output line of 1 000 characters") << 0 << 1000 << true;
    QTest::newRow("output line of 100 000 characters") << 0 << 100000 << true;
    QTest::newRow("output of 100 000 characters, no line end") << 0 << 100000 << false;
}

void TestMainWindow::keepsLongLinesWhole()
{
    // Lines of any length are one line each: in the box's text, in what a
    // screen reader gets, and in what is copied.
    QFETCH(int, commandLength);
    QFETCH(int, lineLength);
    QFETCH(bool, lineEnd);
    WindowBench bench;
    QByteArray line;
    // Numbered words make a lost, doubled or misplaced stretch visible, and the blanks offer
    // places to wrap. The line is built a little too long and then cut: for 10 characters, "word0
    // word1 " becomes "word0 word".
    for (int i = 0; line.size() < lineLength; ++i)
        line += "word" + QByteArray::number(i) + ' ';
    line.truncate(lineLength);
    bench.folder.write(QStringLiteral("out.txt"), line + (lineEnd ? "\n" : ""));
    // The shell takes the long word as the name it runs under.
    QByteArray command = "sh -c \"cat out.txt\"";
    // Fills the command up to exactly the wanted length. It has 19 characters and a blank is
    // added, so for 1000 there are 980 letters: 19 + 1 + 980.
    if (commandLength > 0)
        command += ' ' + QByteArray(commandLength - command.size() - 1, 'x');
    bench.folder.writeLaunchFile("T", command);
    DialogCloser closer;
    bench.open();
    programButton(*bench.form)->click();
    bench.waitForCycle();

    const QString expected = QStringLiteral("Командная строка:\n") + QString::fromUtf8(command) + QStringLiteral("\n\n")
                             + QString::fromUtf8(line) + (lineEnd ? QStringLiteral("\n") : QString());
    QCOMPARE(bench.transcript(), expected);
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(transcriptBox(*bench.form));
    // A screen reader can get the text as the control's value or through the text interface. Both
    // must give the lines unbroken, whatever the box wraps on screen.
    QCOMPARE(box->text(QAccessible::Value), expected);
    QAccessibleTextInterface *text = box->textInterface();
    QVERIFY(text);
    QCOMPARE(text->text(0, text->characterCount()), expected);
    transcriptBox(*bench.form)->selectAll();
    transcriptBox(*bench.form)->copy();
    // Copying takes its own way out of the box, so it is compared separately; a line wrapped on
    // screen must not gain a line end.
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

void TestMainWindow::asksBeforeAborting()
{
    WindowBench bench;
    bench.folder.writeLaunchFile("T", child("forever.sh"));
    DialogCloser closer;
    // Captured by reference below, so changing it later steers the answer to the next question.
    QString reply = QStringLiteral("No");
    closer.answer = [&](const DialogCloser::Seen &s) {
        return s.caption == u"Confirm" ? reply : QString();
    };
    bench.open();
    programButton(*bench.form)->click();
    // The second click is meant for a running child, so the test waits until there is one.
    QTRY_VERIFY(bench.form->cycle().isChildRunning());

    // No: the run goes on.
    programButton(*bench.form)->click();
    QTRY_COMPARE(closer.seen.size(), 1);
    const DialogCloser::Seen question = closer.seen.first();
    QCOMPARE(question.caption, QStringLiteral("Confirm"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.text, QStringLiteral("Прервать программирование?"));
    QCOMPARE(question.buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    // No is the default, so a stray Enter does not stop the programming of a chip half way.
    QCOMPARE(question.defaultButton, QStringLiteral("No"));
    // Leaves time for an abort that No should not have started.
    QTest::qWait(100);
    QVERIFY(bench.form->cycle().isChildRunning());

    // Yes: the run is aborted.
    reply = QStringLiteral("Yes");
    programButton(*bench.form)->click();
    bench.waitForCycle();
    // Skips the first question, answered with No. The abort brings one more question and then one
    // error verdict, not a message of success.
    QCOMPARE(closer.captions().mid(1), (QStringList{QStringLiteral("Confirm: Прервать программирование?"),
                                                    QStringLiteral("Error: Ошибка.")}));
    QVERIFY2(bench.transcript().endsWith(QStringLiteral("\n\nrunning\nПрограммирование прервано.")),
             qPrintable(bench.transcript()));
}

// The answer is held back far longer than the run lasts, so only the end of the run can close the
// question in time.
void TestMainWindow::questionClosesWithItsRun()
{
    // A user who would answer Yes only after a minute: the run ends first,
    // the question closes with it and the run's own verdict follows.
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "sleep 0.3");
    DialogCloser closer;
    closer.answerConfirm(QStringLiteral("Yes"));
    // Holds back the question alone for 60 seconds. The verdict is answered at once, or the wait
    // for the cycle would be just as long.
    closer.holdMs = [](const DialogCloser::Seen &s) { return s.caption == u"Confirm" ? 60000 : 0; };
    bench.open();
    programButton(*bench.form)->click();
    programButton(*bench.form)->click();
    bench.waitForCycle();
    // No answer was given, so the verdict is the run's own, and the transcript does not speak of
    // an abort.
    QCOMPARE(closer.captions(), (QStringList{QStringLiteral("Confirm: Прервать программирование?"),
                                             QStringLiteral("Information: Готово")}));
    QVERIFY(!bench.transcript().contains(QStringLiteral("прервано")));
    QVERIFY(!QApplication::activeModalWidget());
}

void TestMainWindow::yesEndsEverythingTheRunStarted()
{
    // A wrapper that traps TERM, and the programmer it started, which
    // ignores it: «Yes» leads to the abort that ends them all (its timing is
    // the captured run's, checked there).
    WindowBench bench;
    bench.folder.writeLaunchFile("T", child("wrapper.sh") + " pids stubborn");
    DialogCloser closer;
    closer.answerConfirm(QStringLiteral("Yes"));
    bench.open();
    programButton(*bench.form)->click();
    QList<qint64> pids;
    // Waits for the numbers of both processes. Answering Yes earlier could end the wrapper before
    // it has started the second one, and the hard case would not arise.
    CHECKED(waitForPids(QStringLiteral("pids"), 2, &pids));
    programButton(*bench.form)->click();
    bench.waitForCycle();
    // The processes may take a moment to leave the process table after the cycle is over, hence
    // the repeated look.
    QTRY_VERIFY(allGone(pids));
    QCOMPARE(closer.captions(), (QStringList{QStringLiteral("Confirm: Прервать программирование?"),
                                             QStringLiteral("Error: Ошибка.")}));
}

void TestMainWindow::closingDuringRunEndsChild()
{
    // Yes to the question: the wrapper, and the programmer it started that
    // ignores SIGTERM, are all gone once the window has closed.
    WindowBench bench;
    bench.folder.writeLaunchFile("T", child("wrapper.sh") + " pids stubborn");
    DialogCloser closer;
    closer.answerConfirm(QStringLiteral("Yes"));
    bench.open();
    programButton(*bench.form)->click();
    QList<qint64> pids;
    CHECKED(waitForPids(QStringLiteral("pids"), 2, &pids));
    QElapsedTimer clock;
    clock.start();
    // close() is refused because the child still runs. After Yes the window first aborts the run
    // and then closes by itself, which the next line waits for.
    QVERIFY(!bench.form->close());
    QTRY_VERIFY_WITH_TIMEOUT(!bench.form->isVisible(), 10000);
    qInfo("close: all gone after %lld ms", clock.elapsed());
    // Looked at once, without waiting: by the time the window is hidden, both processes must
    // already be gone, or they would outlive Morvelt.
    QVERIFY(allGone(pids));
    QVERIFY(!bench.form->cycle().isRunning());
    // Only the question: a run ended by closing shows no error verdict, which would hold the
    // window open.
    QCOMPARE(closer.captions(), QStringList{QStringLiteral("Confirm: Прервать программирование?")});
}

// No, Esc and closing the question all mean the same: the run goes on and the window stays. With
// no run, or with one already being aborted, closing asks nothing.
void TestMainWindow::closingAsksOnlyDuringRun_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("before"); // "ended", "running" or "aborting"
    QTest::addColumn<QString>("reply");  // to the question on closing; empty: none is asked
    QTest::addColumn<bool>("closes");

    QTest::newRow("during a run, No") << child("forever.sh") << "running" << "No" << false;
    QTest::newRow("during a run, Esc") << child("forever.sh") << "running" << "Esc" << false;
    QTest::newRow("during a run, question closed") << child("forever.sh") << "running" << "Close" << false;
    QTest::newRow("after the run") << QByteArray("true") << "ended" << "" << true;
    QTest::newRow("during an abort") << child("ignore_term.sh") << "aborting" << "" << true;
}

void TestMainWindow::closingAsksOnlyDuringRun()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, before);
    QFETCH(QString, reply);
    QFETCH(bool, closes);
    WindowBench bench;
    bench.folder.writeLaunchFile("T", command);
    DialogCloser closer;
    QString answer = QStringLiteral("Yes"); // to the press during "aborting"
    closer.answer = [&](const DialogCloser::Seen &s) { return s.caption == u"Confirm" ? answer : QString(); };
    bench.open();
    programButton(*bench.form)->click();
    if (before == u"ended") {
        bench.waitForCycle();
    } else {
        // The bar leaves 0 once a run is under way, so the state the row asks for has been
        // reached.
        QTRY_VERIFY(progressBar(*bench.form)->value() > 0);
        if (before == u"aborting") {
            programButton(*bench.form)->click();
            QTRY_VERIFY(bench.form->cycle().isAborting());
        }
    }
    // Taken before closing, since the cycle may no longer know the child afterwards. After a run
    // has ended there may be none, which the check below allows for.
    const qint64 pid = bench.form->cycle().childProcessId();
    // Boxes seen so far belong to the way here: a verdict for "ended", a question for "aborting",
    // none for "running".
    const qsizetype seenBefore = closer.seen.size();
    // From here the answer is for the question on closing; until now it was Yes, which the
    // "aborting" row needed.
    answer = reply;

    bench.form->close();
    if (!reply.isEmpty())
        QTRY_COMPARE(closer.seen.size(), seenBefore + 1);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    if (closes) {
        QTRY_VERIFY_WITH_TIMEOUT(!bench.form->isVisible(), 10000);
        QVERIFY(!bench.form->cycle().isRunning());
        QVERIFY(pid <= 0 || processGone(pid));
    } else {
        QTest::qWait(100);
        QVERIFY(bench.form->isVisible());
        QVERIFY(bench.form->cycle().isChildRunning());
        QVERIFY(!bench.form->cycle().isAborting());
    }
    // Covers every box since the closing began, so a question too many fails the rows that expect
    // none, and so does a late verdict.
    const QStringList asked = closer.captions().mid(seenBefore);
    QCOMPARE(asked, reply.isEmpty() ? QStringList() : QStringList{QStringLiteral("Confirm: Прервать программирование?")});
}

// The child ignores SIGTERM, which keeps the abort going long enough for a further press to fall
// into it.
void TestMainWindow::pressDuringAbortAsksNothing()
{
    // A programmer that ignores SIGTERM stays in the abort for its whole
    // grace; a press meanwhile asks nothing.
    WindowBench bench;
    bench.folder.writeLaunchFile("T", child("ignore_term.sh"));
    DialogCloser closer;
    closer.answerConfirm(QStringLiteral("Yes"));
    bench.open();
    programButton(*bench.form)->click();
    QTRY_VERIFY(progressBar(*bench.form)->value() > 0);
    const qint64 pid = bench.form->cycle().childProcessId();
    programButton(*bench.form)->click();
    QTRY_VERIFY(bench.form->cycle().isAborting());
    // This third press neither asks again nor starts a run nor cuts the abort short. The two
    // captions at the end show that only the second press asked.
    programButton(*bench.form)->click();
    QTest::qWait(100);
    QVERIFY(bench.form->cycle().isAborting());
    bench.waitForCycle();
    QVERIFY(processGone(pid));
    QCOMPARE(closer.captions(), (QStringList{QStringLiteral("Confirm: Прервать программирование?"),
                                             QStringLiteral("Error: Ошибка.")}));
}

// Opens the abort question without a run and ignores its answer, since only its place matters
// here.
void TestMainWindow::boxUndoesAnEarlyMove()
{
    // A window manager that puts a new box elsewhere (at a corner) in its
    // first moments: the box goes back to the middle of the screen.
    WindowBench bench;
    bench.folder.writeLaunchFile("T", "true");
    bench.open();
    // A guarded pointer, because the box may be deleted once it closes.
    QPointer<QMessageBox> box = openAbortQuestion(bench.form.get(), [](bool) {});
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QRect placed = box->geometry();
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(qAbs(placed.center().x() - screen.center().x()) <= 8, qPrintable(QString::number(placed.x())));
    // Stands for the window manager. It has to come right after the box shows, while such a move
    // still counts as not the user's own.
    box->move(0, 0);
    QTRY_COMPARE(box->geometry(), placed);
    box->close();
}

void TestMainWindow::boxStandsOverItsBenchWhileOthersAreOpen_data()
{
    QTest::addColumn<bool>("otherFirst");    // another bench was open when this one opened
    QTest::addColumn<bool>("otherAtTheBox"); // and is still open when the box shows
    QTest::newRow("alone: the middle of the screen") << false << false;
    QTest::newRow("beside another: over its own window") << true << true;
    QTest::newRow("the other closed since: the middle of the screen") << true << false;
    QTest::newRow("another opened since: over its own window") << false << true;
}

// Slots are taken in a folder of the test's own, so benches open on the same machine do not count.
// The window's place depends on the benches open when it shows, the box's place on those open when
// the box shows.
void TestMainWindow::boxStandsOverItsBenchWhileOthersAreOpen()
{
    QFETCH(bool, otherFirst);
    QFETCH(bool, otherAtTheBox);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString benches = runtime.filePath(QStringLiteral("morvelt"));
    auto other = otherFirst ? std::make_unique<BenchSlot>(benches) : nullptr;
    const BenchSlot own(benches);
    // Numbers are given from 0 upwards, so the bench under test is number 1 only if another was
    // there first.
    QCOMPARE(own.number(), otherFirst ? 1 : 0);

    ScratchFolder folder;
    folder.writeLaunchFile("T", "true");
    MainWindow form;
    // Set before show(), because the window uses the slot to find its place.
    form.setBenchSlot(&own);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Includes the frame, as the box is centred on the window the user sees and not on its inner
    // area.
    const QRect window = form.frameGeometry();
    // Beside bench 0's place, not over it.
    QCOMPARE(window.intersects(QRect(QPoint(732, 241), window.size())), !otherFirst);
    // Changes the company after the window has taken its place, so a box that relied on what was
    // true at opening would fail two of the four rows.
    if (otherAtTheBox && !other)
        other = std::make_unique<BenchSlot>(benches);
    else if (!otherAtTheBox)
        other.reset();

    QPointer<QMessageBox> box = openAbortQuestion(&form, [](bool) {});
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QPoint centre = box->frameGeometry().center();
    const QRect area = box->screen()->availableGeometry();
    QRect wanted(QPoint(), box->frameGeometry().size());
    wanted.moveCenter(otherAtTheBox ? window.center() : area.center());
    // A box that would reach past the screen's edge is moved in just enough.
    wanted.moveTo(qBound(area.left(), wanted.left(), area.right() + 1 - wanted.width()),
                  qBound(area.top(), wanted.top(), area.bottom() + 1 - wanted.height()));
    // Taken after the shift inwards: with an area from 0 to 1919 and a box 400 wide, the left edge
    // goes no further than 1520, which puts the right edge on 1919.
    const QPoint expected = wanted.center();
    QVERIFY2((centre - expected).manhattanLength() <= 4,
             qPrintable(QStringLiteral("box centred at %1, %2; expected %3, %4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(expected.x())
                            .arg(expected.y())));
    box->close();
}

void TestMainWindow::opensWebPageOnClick()
{
    UrlCatcher catcher;
    // While this is set, https links go to the catcher and no browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The right button must open nothing. If it did, the list below would hold two URLs.
    QTest::mouseClick(statusBar(form), Qt::RightButton);
    QTest::mouseClick(statusBar(form), Qt::LeftButton, {}, QPoint(20, 5));
    // Taken back before the comparison, because a failed comparison leaves the function at once
    // and the handler would go on pointing to a catcher that no longer exists.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(QStringLiteral("https://morvelt.example/"))});
}

// The kind is carried as a plain number and turned back into a MessageKind when the dialog is
// shown.
void TestMainWindow::widensShortBoxesForTheirCaption_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("Information: Готово") << int(MessageKind::Information) << "Готово";
    QTest::newRow("Error: Ошибка.") << int(MessageKind::Error) << "Ошибка.";
}

void TestMainWindow::widensShortBoxesForTheirCaption()
{
    // A window manager draws the caption in a bold face beside the icon and
    // the close button: the box leaves room for all three, and stays in the
    // middle of the screen, also once it has laid itself out again.
    QFETCH(int, kind);
    QFETCH(QString, text);
    int width = 0;
    QString caption;
    QPoint centre;
    QPoint screenCentre;
    // Set up before the box is shown, because showOutcomeDialog() returns only after the box has
    // closed; the timer fires in the box's own event loop. The measurements are copied out, as the
    // box is not there afterwards.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        // Settled: laid out again after it showed.
        QTest::qWait(200);
        width = box->width();
        caption = box->windowTitle();
        centre = box->frameGeometry().center();
        screenCentre = box->screen()->availableGeometry().center();
        // Closes the box and so lets showOutcomeDialog() return.
        box->defaultButton()->click();
    });
    showOutcomeDialog(nullptr, {MessageKind(kind), text});
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int titleBar = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The icon and the close button are taken as squares as high as the title bar, so the box must
    // be at least as wide as the bold caption and two such squares.
    QVERIFY2(width >= QFontMetrics(bold).horizontalAdvance(caption) + 2 * titleBar,
             qPrintable(QStringLiteral("%1 px for \"%2\"").arg(width).arg(caption)));
    QVERIFY2((centre - screenCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("centred at %1, %2").arg(centre.x()).arg(centre.y())));
}

// A stop is added after a letter or a digit. Text that already ends in a punctuation mark stays as
// it is, and an empty error gives an empty report, not a lone stop.
void TestMainWindow::endsReportsWithAFullStop_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("report");
    QTest::newRow("a word") << "File not found" << "File not found.";
    QTest::newRow("a number") << "I/O error 40" << "I/O error 40.";
    QTest::newRow("ends in a stop") << "Done." << "Done.";
    QTest::newRow("ends before the stop") << "Failed!" << "Failed!";
    QTest::newRow("empty") << "" << "";
}

void TestMainWindow::endsReportsWithAFullStop()
{
    QFETCH(QString, error);
    QFETCH(QString, report);
    QCOMPARE(errorReportText(error), report);
}

// Makes the main function with a full QApplication, which widgets need. The .moc file has to
// follow it here because the classes with Q_OBJECT are defined in this source file and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
