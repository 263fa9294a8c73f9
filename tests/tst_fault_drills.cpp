#include "dialog_closer.h"
#include "main_window.h"
#include "program_button.h"
#include "test_support.h"
#include "transcript_box.h"
#include "window_bench.h"

#include <QPlainTextEdit>
#include <QProgressBar>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace morvelt;

// Things that go wrong on a bench: each drill ends with the right outcome
// and a window that still answers.
class TestFaultDrills : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void currentFolderDeleted();
    void launchFileReplaced_data();
    void launchFileReplaced();
    void childClosesOutputButRuns();
    void childIgnoresAbortRequest();
    void floodWithoutLineEnds();

private:
    void open() { m_bench->open(); }
    void waitForCycle() { m_bench->waitForCycle(); }
    // The window still takes a press: it asks about the run, or runs a cycle.
    void verifyUsable();

    std::unique_ptr<WindowBench> m_bench;
    std::unique_ptr<DialogCloser> m_closer;
};

void TestFaultDrills::init()
{
    m_bench = std::make_unique<WindowBench>();
    m_closer = std::make_unique<DialogCloser>();
}

void TestFaultDrills::cleanup()
{
    m_bench->form.reset();
    m_closer.reset();
    m_bench.reset();
}

void TestFaultDrills::verifyUsable()
{
    QTRY_VERIFY(programButton(*m_bench->form)->hasFocus());
    const qsizetype before = m_closer->seen.size();
    QTest::keyClick(m_bench->form->windowHandle(), Qt::Key_Return);
    QTRY_VERIFY(m_closer->seen.size() > before);
    waitForCycle();
}

void TestFaultDrills::currentFolderDeleted()
{
    m_bench->folder.writeLaunchFile("T", "true");
    const QString gone = m_bench->folder.file(QStringLiteral("gone"));
    QVERIFY(QDir().mkdir(gone));
    QVERIFY(QDir::setCurrent(gone));
    open();
    QTRY_COMPARE(m_closer->seen.size(), 1);
    QCOMPARE(m_closer->seen.last().text, QStringLiteral("File not found."));
    QTRY_VERIFY(programButton(*m_bench->form)->hasFocus());
    QVERIFY(QDir().rmdir(gone));
    programButton(*m_bench->form)->click();
    QTRY_COMPARE(m_closer->seen.size(), 2);
    QCOMPARE(m_closer->seen.last().text, QStringLiteral("Invalid filename."));
    QVERIFY(!m_bench->form->cycle().isRunning());
    verifyUsable();
    QVERIFY(QDir::setCurrent(m_bench->folder.path()));
}

void TestFaultDrills::launchFileReplaced_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("by a folder") << "folder" << "File access denied.";
    QTest::newRow("by a FIFO with no writer") << "fifo" << "File access denied.";
    QTest::newRow("by a 1 GiB file") << "huge" << "Готово";
}

void TestFaultDrills::launchFileReplaced()
{
    QFETCH(QString, replacement);
    QFETCH(QString, outcome);
    m_bench->folder.writeLaunchFile("Bench", "true");
    open();
    QTRY_COMPARE(m_bench->form->windowTitle(), QStringLiteral("Bench"));
    QVERIFY(QFile::remove(QStringLiteral("avrdude.conf")));
    if (replacement == u"folder") {
        QVERIFY(QDir().mkdir(QStringLiteral("avrdude.conf")));
    } else if (replacement == u"fifo") {
        QVERIFY(::mkfifo("avrdude.conf", 0600) == 0);
    } else {
        m_bench->folder.writeLaunchFile("Bench", "true");
        QVERIFY(::truncate("avrdude.conf", qint64(1) << 30) == 0);
    }
    programButton(*m_bench->form)->click();
    QTRY_COMPARE(m_closer->seen.size(), 1);
    QCOMPARE(m_closer->seen.last().text, outcome);
    waitForCycle();
    QCOMPARE(m_bench->form->windowTitle(), QStringLiteral("Bench"));
    verifyUsable();
}

void TestFaultDrills::childClosesOutputButRuns()
{
    m_bench->folder.writeLaunchFile("T", child("closes_output.sh"));
    m_closer->answerConfirm(QStringLiteral("Yes"));
    open();
    programButton(*m_bench->form)->click();
    QTRY_VERIFY(progressBar(*m_bench->form)->value() > 0);
    QTest::qWait(300);
    QVERIFY(m_bench->form->cycle().isChildRunning());
    // Still answering: the press asks, and Yes ends the run.
    programButton(*m_bench->form)->click();
    waitForCycle();
    QCOMPARE(m_closer->captions(), (QStringList{QStringLiteral("Confirm: Прервать программирование?"),
                                                QStringLiteral("Error: Ошибка.")}));
    QVERIFY(transcriptBox(*m_bench->form)->toPlainText().endsWith(QStringLiteral("bye\nПрограммирование прервано.")));
}

void TestFaultDrills::childIgnoresAbortRequest()
{
    m_bench->folder.writeLaunchFile("T", child("ignore_term.sh"));
    m_closer->answerConfirm(QStringLiteral("Yes"));
    open();
    programButton(*m_bench->form)->click();
    QTRY_VERIFY(m_bench->form->cycle().childProcessId() > 0);
    QTRY_VERIFY(progressBar(*m_bench->form)->value() > 0);
    const qint64 pid = m_bench->form->cycle().childProcessId();
    programButton(*m_bench->form)->click();
    waitForCycle();
    QCOMPARE(m_closer->seen.last().text, QStringLiteral("Ошибка."));
    QCOMPARE(::kill(pid_t(pid), 0), -1);
    m_bench->folder.writeLaunchFile("T", "true");
    verifyUsable();
    QCOMPARE(m_closer->seen.last().text, QStringLiteral("Готово"));
}

void TestFaultDrills::floodWithoutLineEnds()
{
    m_bench->folder.writeLaunchFile("T", child("flood.sh") + " 50000000");
    open();
    programButton(*m_bench->form)->click();
    waitForCycle();
    QCOMPARE(m_closer->captions(), QStringList{QStringLiteral("Error: Ошибка верификации.")});
    const QString shown = transcriptBox(*m_bench->form)->toPlainText();
    QVERIFY(shown.contains(QStringLiteral("[… пропущено ")));
    QVERIFY(shown.endsWith(QStringLiteral(" verification error\n")));
    QVERIFY(shown.size() < 3 * 1024 * 1024);
    QCOMPARE(progressBar(*m_bench->form)->value(), 0);
}

QTEST_MAIN(TestFaultDrills)
#include "tst_fault_drills.moc"
