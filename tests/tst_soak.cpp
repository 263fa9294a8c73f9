/*
 * Clicks the program button of one window a thousand times, then looks for what such a run could
 * leave behind: open descriptors, child processes and resident memory. The helpers read these
 * figures from /proc, so the test needs Linux. Descriptors and memory are held against a baseline
 * taken after the tenth cycle, while children must be gone altogether.
 */
#include "dialog_closer.h"
#include "main_window.h"
#include "window_bench.h"
#include "program_button.h"
#include "test_support.h"
#include "transcript_box.h"

#include <QDirIterator>
#include <QPlainTextEdit>
#include <QSignalSpy>

#include <unistd.h>

using namespace morvelt;

namespace {

int openDescriptors()
{
    // Listing the folder takes a descriptor of its own; it is in both counts and so cancels out.
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Processes whose parent is this one.
QStringList childProcesses()
{
    QStringList found;
    const QByteArray self = QByteArray::number(::getpid());
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        QFile stat(it.next() + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...
        const QByteArray text = stat.readAll();
        // The name may itself hold blanks and brackets, so the split starts after the last one:
        // "812 (a) b) S 640" gives "S" and "640", and the parent is field 1.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1) == self)
            found << it.fileName();
    }
    return found;
}

constexpr bool Sanitized =
#if defined(__SANITIZE_ADDRESS__)
    true;
#else
    false;
#endif

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private slots:
    void thousandCyclesHoldSteady();
};

void TestSoak::thousandCyclesHoldSteady()
{
    ScratchFolder folder;
    folder.writeLaunchFile("Soak", child("soak.sh"));
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    DialogCloser closer;

    int descriptorsAt10 = 0;
    qint64 residentAt10 = 0;
    QSignalSpy finished(&form.cycle(), &morvelt::ProgrammingCycle::finished);
    for (int cycle = 1; cycle <= 1000; ++cycle) {
        programButton(form)->click();
        QVERIFY(finished.wait(20000));
        // What the first cycles set up once is thus part of the baseline and not taken for growth.
        if (cycle == 10) {
            descriptorsAt10 = openDescriptors();
            residentAt10 = residentKiB();
        }
    }
    QCOMPARE(closer.seen.size(), 1000);
    for (const DialogCloser::Seen &seen : closer.seen)
        QCOMPARE(seen.text, QStringLiteral("Готово"));
    QVERIFY(transcriptBox(form)->toPlainText().endsWith(QStringLiteral("86 bytes of flash verified\n")));

    QVERIFY2(openDescriptors() <= descriptorsAt10,
             qPrintable(QStringLiteral("%1 descriptors, %2 after 10 cycles").arg(openDescriptors()).arg(descriptorsAt10)));
    // Retries for a while, since the last child may still be exiting.
    QTRY_COMPARE(childProcesses(), QStringList());
    // Freed memory sits in the address sanitizer's quarantine; there the leak
    // checker speaks instead.
    if (!Sanitized) {
        // Over the 990 cycles since the baseline, a steady leak of 3 KiB a cycle would come to
        // 2970 KiB and fail.
        const qint64 growth = residentKiB() - residentAt10;
        QVERIFY2(growth <= 2048, qPrintable(QStringLiteral("resident memory grew by %1 KiB").arg(growth)));
    }
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
