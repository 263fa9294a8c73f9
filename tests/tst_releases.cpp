// Released firmware: a bench in a released folder presses only what was
// released, over both journals; the release commands from a terminal.
#include "journal_bench.h"
#include "journal_records.h"
#include "firmware_file.h"
#include "number_file.h"
#include "order_slots.h"
#include "release.h"
#include "main_window.h"
#include "report/journal_report.h"
#include "report/release_admin.h"
#include "window_bench.h"

#include <QAccessible>

#include <QDateTime>
#include <QProcess>
#include <QtTest>

using namespace morvelt;
using namespace journal_bench;

namespace {

// The folder's line: a script of the folder's own that leaves ran.txt
// behind when it runs, and a firmware file it is said to write.
constexpr char Line[] = "sh run.sh -U flash:w:blink.hex:i";

// The folder gets what Line names: a launch file, the script it runs and the firmware file. The
// blink.hex written here is a lone Intel HEX end record, so it is well formed but carries no data;
// its 11 characters with CR LF make 13 bytes.
void writeFolder(const ScratchFolder &folder)
{
    // Tests that need another launch line, script or hex file write theirs over these afterwards.
    // Whether that comes before or after the release decides if it counts as released content or
    // as a change.
    folder.writeLaunchFile("Blink", Line);
    folder.write(QStringLiteral("run.sh"), "echo ran >> ran.txt\n");
    folder.write(QStringLiteral("blink.hex"), ":00000001FF\r\n");
}

// The content is read by Line, not by the launch file in the folder, so the result fits a folder
// whose launch file still holds Line. Call it before the folder is changed: the files are read
// anew at each call.
QString fingerprintOf(const QString &folder)
{
    return releaseFingerprint(readReleaseContent(Line, folder), folder);
}

// Releases the current folder as a terminal does.
void release(const QString &where, const QString &folder, const QString &order = {}, int quantity = 0)
{
    // Both flags follow the order's name, so a quantity without a name does not count as given. A
    // call with an empty order and 500, as windowShowsTheRelease makes, is therefore a plain
    // release without an order.
    ReleaseRequest request{folder, order, QString::number(quantity), !order.isEmpty(), !order.isEmpty()};
    QByteArray out;
    QString error;
    // A failed check returns from this helper alone, not from the test that called it, so callers
    // wrap the call in CHECKED.
    QVERIFY2(releaseFolder(journal_records::targetOf(where), request, QDateTime::currentMSecsSinceEpoch(), &out,
                           &error),
             qPrintable(error));
}

// The settings of a line of the test's own: none, or the one given.
struct LineSettings
{
    // Member initialisers run before the constructor's body, so both values are saved before the
    // body overwrites them. A variable that was not set reads as empty here and is put back as
    // empty, which the XDG rules treat like an unset one.
    QByteArray savedHome = qgetenv("XDG_CONFIG_HOME");
    QByteArray savedDirs = qgetenv("XDG_CONFIG_DIRS");
    // The folder goes away with this object, after the destructor's body has put the variables
    // back, so they do not point at a removed folder in between.
    QTemporaryDir dir;

    // Build this before the bench, window or child process that is to see the settings. The
    // environment belongs to the whole process and child processes inherit it, so two of these
    // must not overlap except nested.
    explicit LineSettings(const QByteArray &conf)
    {
        // Both variables are redirected, so neither the settings of the user who runs the tests
        // nor those of the system can decide a result. The "line" folder is never created, which
        // leaves no system-wide settings at all.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("line"))));
        // Opening a file for writing does not create the folders above it, so they are made first.
        QDir().mkpath(dir.filePath(QStringLiteral("home/morvelt")));
        QFile file(dir.filePath(QStringLiteral("home/morvelt/morvelt.conf")));
        // With empty settings no file is written, so such a test runs with the settings file
        // absent rather than present and empty.
        if (!conf.isEmpty() && file.open(QIODevice::WriteOnly))
            file.write(conf);
    }
    ~LineSettings()
    {
        qputenv("XDG_CONFIG_HOME", savedHome);
        qputenv("XDG_CONFIG_DIRS", savedDirs);
    }
};

// Presses once; what the press came to: its first message.
QString pressOnce(JournaledBench &bench)
{
    // What earlier presses left is dropped first, so the text returned below belongs to this
    // press. Tests that compare outcomes in a loop depend on that.
    bench.window.messages.clear();
    bench.window.errorReports.clear();
    press(bench.cycle);
    // A press that gave no message yields an empty string instead of an index out of range, and
    // the caller's comparison then fails in the ordinary way.
    return bench.window.messageTexts().value(0);
}

} // namespace

// A test with a _data twin runs once for each row of the table that twin fills, and Qt Test finds
// both by name, so the two must be renamed together. The tests that press build their own scratch
// folder, settings and journal, so none relies on what another left behind.
class ReleasesTest : public QObject
{
    Q_OBJECT

private slots:
    void pressAgainstRelease_data();
    void pressAgainstRelease();
    void closedWhileTheBenchRuns_data();
    void closedWhileTheBenchRuns();
    void releaseCommands_data();
    void releaseCommands();
    void windowShowsTheRelease_data();
    void windowShowsTheRelease();
    void reportGroupsByTheFirmware();
    void benchesStopAtTheQuantity_data();
    void benchesStopAtTheQuantity();
    void lastSlotsElsewhereAreNotDone_data();
    void lastSlotsElsewhereAreNotDone();
    void journalAwayGoesAsFarAsItsSlots();
    void closingBenchGivesItsSlotsBack_data();
    void closingBenchGivesItsSlotsBack();
};

// The thirteen cases are repeated for both journals, which gives 26 rows, named like "sqlite, hex
// changed". The refusal column holds the whole text expected, so these rows also fix which reason
// is given when several would fit.
void ReleasesTest::pressAgainstRelease_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("released");
    QTest::addColumn<QString>("change"); // what the bench's folder has since
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("refusal"); // {fp}: the release's fingerprint; empty: it runs

    // The fingerprint depends on files that do not exist while the table is built, so the texts
    // are made with this placeholder and the test puts the real value in.
    const QString fp = QStringLiteral("{fp}");
    const QByteArray required = "[release]\nrequired=true\n";
    for (const QString &backend : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
        // The helper has already streamed the first column, so each row below adds the other four
        // in the order of the columns above. The return type is spelled out because a lambda would
        // otherwise return by value, and QTestData cannot be copied.
        const auto row = [&](const char *name) -> QTestData & { return QTest::addRow("%s, %s", qPrintable(backend), name) << backend; };
        row("as released") << true << QString() << QByteArray() << QString();
        row("launch file changed") << true << QStringLiteral("line") << QByteArray() << releaseLineChangedText(fp);
        row("hex changed") << true << QStringLiteral("hex") << QByteArray()
                           << releaseFileChangedText(QStringLiteral("blink.hex"), fp);
        // Its first press as it starts, before its writer has read the
        // journal: never by an older copy, nor as if never released.
        row("hex changed, pressed as the bench starts") << true << QStringLiteral("hex, at once") << QByteArray()
                                                        << releaseFileChangedText(QStringLiteral("blink.hex"), fp);
        // This change touches the launch line as well as adding a file, yet the text expected
        // names the new file and not the line: the more telling reason wins.
        row("a new -U file") << true << QStringLiteral("new file") << QByteArray()
                             << releaseNewFileText(QStringLiteral("extra.hex"), fp);
        row("script changed") << true << QStringLiteral("script") << QByteArray()
                              << releaseProgramChangedText(QStringLiteral("run.sh"), fp);
        // Reading a path that does not exist gives the system's own words for a missing file, so
        // the two rows below hold whatever language those words come in.
        FirmwareFile gone;
        gone.path = QStringLiteral("/nonexistent/blink.hex");
        readFirmwareFile(&gone);
        row("hex gone") << true << QStringLiteral("hex gone") << QByteArray()
                        << releaseFileUnreadableText(QStringLiteral("blink.hex"), fp, gone.error);
        row("script gone") << true << QStringLiteral("script gone") << QByteArray()
                           << releaseFileUnreadableText(QStringLiteral("run.sh"), fp, gone.error);
        // A closed release refuses although nothing in the folder has changed.
        row("release closed") << true << QStringLiteral("closed") << QByteArray() << releaseClosedText(fp);
        // Without a release the outcome hangs on the setting alone: by default the press runs,
        // with required=true it is refused. The row after these shows that a value that cannot be
        // read as either counts as required, the stricter reading.
        row("never released") << false << QString() << QByteArray() << QString();
        row("never released, releases required") << false << QString() << required << releaseRequiredText();
        row("released, releases required") << true << QString() << required << QString();
        row("never released, required neither true nor false") << false << QString()
                                                              << QByteArray("[release]\nrequired=maybe\n")
                                                              << releaseRequiredText();
    }
}

void ReleasesTest::pressAgainstRelease()
{
    QFETCH(QString, backend);
    QFETCH(bool, released);
    QFETCH(QString, change);
    QFETCH(QByteArray, settings);
    QFETCH(QString, refusal);
    JournalScratch scratch;
    const LineSettings line(settings);
    const QString where = journal_records::freshJournal(backend, scratch.folder.path());
    // The call above returns a value and so is not wrapped like the others; its check stands on a
    // line of its own, before the journal's address is used.
    CHECKED();
    CHECKED(makeJournalTables(where));
    CHECKED(writeFolder(scratch.folder));
    // Symbolic links in the path are resolved, so the release is recorded under the same spelling
    // of the folder that the fingerprint is computed with.
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    // Taken before the change below, so it names what was released and not what the folder holds
    // at the press.
    const QString fingerprint = fingerprintOf(folder);
    if (released)
        CHECKED(release(where, folder));
    if (change == u"line") {
        // The files stay as released and the line gains one harmless option, so the line alone can
        // be the reason for the refusal.
        scratch.folder.writeLaunchFile("Blink", QByteArray(Line) + " -v");
    } else if (change.startsWith(u"hex") && !change.contains(u"gone")) {
        // Both "hex" and "hex, at once" come here; "hex gone" begins the same way and is kept out
        // by the condition. The new file is as well formed as the old one: one data byte 00 at
        // address 0, where the sum 01 gives the checksum FF. The refusal is thus about changed
        // content, not a broken file.
        scratch.folder.write(QStringLiteral("blink.hex"), ":0100000000FF\r\n:00000001FF\r\n");
    } else if (change == u"new file") {
        // The added file exists and can be read, so the refusal cannot come from a missing file.
        scratch.folder.write(QStringLiteral("extra.hex"), ":00000001FF\r\n");
        scratch.folder.writeLaunchFile("Blink", QByteArray(Line) + " -U eeprom:w:extra.hex:i");
    } else if (change == u"script") {
        // The changed script would still leave ran.txt, so the file's absence after the press
        // shows that the script was not run, not that it did something else.
        scratch.folder.write(QStringLiteral("run.sh"), "echo ran >> ran.txt; echo also\n");
    } else if (change == u"script gone") {
        QVERIFY(QFile::remove(scratch.folder.file(QStringLiteral("run.sh"))));
    } else if (change == u"hex gone") {
        QVERIFY(QFile::remove(scratch.folder.file(QStringLiteral("blink.hex"))));
    } else if (change == u"closed") {
        QByteArray out;
        QString error;
        QVERIFY2(closeReleaseOf(journal_records::targetOf(where), fingerprint, QDateTime::currentMSecsSinceEpoch(), &out, &error), qPrintable(error));
    }

    // The bench is created once the folder and the journal are in their final state, so its first
    // reading already meets the change.
    JournaledBench bench;
    CHECKED(bench.open(where));
    // The bench knows the releases once its writer has read them; a press
    // at once waits for them.
    if (!change.endsWith(u"at once")) {
        // The first wait is for the writer to have looked at the journal at all, which is the most
        // that can be awaited where no open release exists. Where one does, the second wait makes
        // sure it has reached the bench before the press.
        QTRY_VERIFY_WITH_TIMEOUT(bench.journal->state().checked, 20000);
        if (released && change != u"closed")
            QTRY_COMPARE_WITH_TIMEOUT(bench.journal->release().fingerprint, fingerprint, 10000);
    }
    CHECKED(press(bench.cycle));
    // An empty refusal stays empty after the replacement and from here on means that the press is
    // expected to run.
    const QString expected = QString(refusal).replace(QStringLiteral("{fp}"), fingerprint);
    QCOMPARE(bench.window.messageTexts().value(0), expected.isEmpty() ? QStringLiteral("Готово") : expected);
    // A refused press runs nothing.
    QCOMPARE(QFile::exists(scratch.folder.file(QStringLiteral("ran.txt"))), expected.isEmpty());
    // On record like any press, with its release.
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    // Columns are joined by "|" and each row ends with a line feed. A released press that ran
    // gives the fingerprint, "|" and nothing more; a refused one gives "|" and the refusal, with
    // no fingerprint even though a release exists; an unreleased press that ran gives "|" alone.
    QCOMPARE(journal_records::sql(where, {QStringLiteral("SELECT release_fingerprint, launch_file_error FROM presses")}),
             (expected.isEmpty() && released ? fingerprint : QString()) + u'|' + expected + u'\n');
    // The CSV's last column.
    ReportRequest request;
    request.form = ReportRequest::Form::Csv;
    QByteArray csv;
    QString error;
    QVERIFY2(journalReport(journal_records::targetOf(where), request, &csv, &error), qPrintable(error));
    // The comma before the value is part of the comparison, so a press without a release must end
    // in an empty last field: the line closes with a comma and CR LF.
    QVERIFY2(csv.endsWith(((expected.isEmpty() && released ? u',' + fingerprint : QStringLiteral(",")) + QStringLiteral("\r\n")).toUtf8()),
             csv.constData());
}

void ReleasesTest::closedWhileTheBenchRuns_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << QStringLiteral("sqlite");
    QTest::newRow("PostgreSQL") << QStringLiteral("postgresql");
}

void ReleasesTest::closedWhileTheBenchRuns()
{
    // The writer reads the releases again whenever it writes: a release
    // closed while the bench runs is honoured from then on, and the spool's
    // copy stands for the next start while the journal is away.
    QFETCH(QString, backend);
    JournalScratch scratch;
    const LineSettings line({});
    const QString where = journal_records::freshJournal(backend, scratch.folder.path());
    CHECKED();
    CHECKED(makeJournalTables(where));
    CHECKED(writeFolder(scratch.folder));
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    const QString fingerprint = fingerprintOf(folder);
    CHECKED(release(where, folder));
    JournaledBench bench;
    CHECKED(bench.open(where));
    // The bench must hold the open release before the first press; otherwise the later change to
    // "closed" would not be seen as a change.
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->release().fingerprint, fingerprint, 20000);
    CHECKED(press(bench.cycle));
    QCOMPARE(bench.window.messageTexts().value(0), QStringLiteral("Готово"));
    QByteArray out;
    QString error;
    // The release is closed directly in the journal, past the bench, as a terminal would do it.
    // The bench can learn of it only by reading the journal again.
    QVERIFY2(closeReleaseOf(journal_records::targetOf(where), fingerprint, QDateTime::currentMSecsSinceEpoch(), &out, &error), qPrintable(error));
    // The next write reads it: the first press's record, or a retry.
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->release().id, qint64(-1), 20000);
    bench.window.errorReports.clear();
    // The first press left this file. It has to go before the second one, or the check that
    // nothing ran would find the old file.
    QVERIFY(QFile::remove(scratch.folder.file(QStringLiteral("ran.txt"))));
    CHECKED(press(bench.cycle));
    // The messages were not cleared, so the first press's «Готово» is still at the front and the
    // refusal is the last one.
    QCOMPARE(bench.window.messageTexts().last(), releaseClosedText(fingerprint));
    QVERIFY(!QFile::exists(scratch.folder.file(QStringLiteral("ran.txt"))));
}

void ReleasesTest::releaseCommands_data()
{
    // The folder's launch file line (empty: none), the arguments ({folder}
    // the folder), the exit status, and the start of what it says.
    QTest::addColumn<QByteArray>("launchLine");
    // The arguments come without --journal, which the test puts in front of them itself.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    const QString f = QStringLiteral("--release={folder}");
    QTest::newRow("released") << QByteArray(Line) << QStringList{f} << 0 << QStringLiteral("Released {folder} as ");
    QTest::newRow("with an order") << QByteArray(Line)
                                   << QStringList{f, QStringLiteral("--order=WO-17"), QStringLiteral("--quantity=500")}
                                   << 0 << QStringLiteral("Released {folder} as ");
    // An empty line means that no launch file is written at all. The row for an empty command line
    // therefore uses a single blank: the file is then there, and what it holds is blank.
    QTest::newRow("no launch file") << QByteArray() << QStringList{f} << 1
                                    << QStringLiteral("morvelt: {folder}: its launch file avrdude.conf cannot be read");
    QTest::newRow("a file that cannot be read") << QByteArray("avrdude -U flash:w:gone.hex:i") << QStringList{f} << 1
                                                << QStringLiteral("morvelt: {folder}/gone.hex cannot be read");
    QTest::newRow("a board place written wrong") << QByteArray("avrdude -U eeprom:w:{board:li ne}:m")
                                                 << QStringList{f} << 1
                                                 << QStringLiteral("morvelt: {folder}: Номер платы в командной строке "
                                                                   "записан неверно");
    QTest::newRow("an empty command line") << QByteArray(" ") << QStringList{f} << 1
                                           << QStringLiteral("morvelt: {folder}: the command line of avrdude.conf is "
                                                             "empty");
    QTest::newRow("no such folder") << QByteArray(Line) << QStringList{QStringLiteral("--release={folder}/none")} << 1
                                    << QStringLiteral("morvelt: {folder}/none: no such folder");
    QTest::newRow("an order without its quantity") << QByteArray(Line)
                                                   << QStringList{f, QStringLiteral("--order=WO-17")} << 1
                                                   << QStringLiteral("morvelt: --order and --quantity go together");
    // The name and the quantity are both given here, so the pair is complete and it is the zero
    // itself that is refused.
    QTest::newRow("a quantity of none") << QByteArray(Line)
                                        << QStringList{f, QStringLiteral("--order=WO-17"), QStringLiteral("--quantity=0")}
                                        << 1 << QStringLiteral("morvelt: --quantity=0 is not a number of boards");
    QTest::newRow("an order's name with a blank") << QByteArray(Line)
                                                  << QStringList{f, QStringLiteral("--order=WO 17"),
                                                                 QStringLiteral("--quantity=5")}
                                                  << 1 << QStringLiteral("morvelt: «WO 17» cannot name an order");
    QTest::newRow("an order without a release") << QByteArray(Line) << QStringList{QStringLiteral("--order=WO-17")} << 1
                                                << QStringLiteral("morvelt: --order goes with --release");
    QTest::newRow("release and list at once") << QByteArray(Line) << QStringList{f, QStringLiteral("--releases")} << 1
                                              << QStringLiteral("morvelt: give one of");
    // Just the program's own prefix is compared here, so the wording of this message is left open;
    // the exit status carries the check.
    QTest::newRow("close what is not there") << QByteArray(Line) << QStringList{QStringLiteral("--close-release=0000-0000")}
                                             << 1 << QStringLiteral("morvelt: ");
    QTest::newRow("close without a value") << QByteArray(Line) << QStringList{QStringLiteral("--close-release=")} << 1
                                           << QStringLiteral("morvelt: --close-release needs a value");
    // Listing does not quietly start an empty journal: where there is none it says so and ends
    // with status 1.
    QTest::newRow("list, no journal yet") << QByteArray(Line) << QStringList{QStringLiteral("--releases")} << 1
                                         << QStringLiteral("morvelt: {journal}: there is no journal here yet");
}

void ReleasesTest::releaseCommands()
{
    QFETCH(QByteArray, launchLine);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, said);
    JournalScratch scratch;
    // The child processes started below inherit this environment, so they too run without
    // settings.
    const LineSettings line({});
    ScratchFolder firmware;
    const QString folder = QFileInfo(firmware.path()).canonicalFilePath();
    if (!launchLine.isEmpty())
        firmware.writeLaunchFile("Blink", launchLine);
    // The sizes matter: "true" with its line feed is 5 bytes, and the hex file below is 13 bytes.
    // The listing is checked for exactly these numbers.
    firmware.write(QStringLiteral("run.sh"), "true\n");
    firmware.write(QStringLiteral("blink.hex"), ":00000001FF\r\n");
    // The program itself is run, not the functions behind it, so the exit status and the choice of
    // output stream are tested too. The streams are kept apart because success is looked for on
    // one and errors on the other.
    QProcess morvelt;
    morvelt.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList given{QStringLiteral("--journal=") + scratch.journal()};
    for (const QString &argument : std::as_const(arguments))
        given << QString(argument).replace(QStringLiteral("{folder}"), folder);
    // The fetched text is this row's own copy and may be changed in place; the folder is filled in
    // at the comparison.
    said.replace(QStringLiteral("{journal}"), scratch.journal());
    morvelt.start(QStringLiteral(MORVELT_BINARY), given);
    QVERIFY(morvelt.waitForFinished(30000));
    const QString out = QString::fromUtf8(status == 0 ? morvelt.readAllStandardOutput() : morvelt.readAllStandardError());
    QVERIFY2(out.startsWith(QString(said).replace(QStringLiteral("{folder}"), folder)), qPrintable(out));
    QCOMPARE(morvelt.exitCode(), status);
    // The equals sign keeps "--releases" out, which begins with the same letters. What follows is
    // meant for a release that was made.
    if (status != 0 || !arguments.first().startsWith(QLatin1String("--release=")))
        return;
    // Listed, open, with its files and its order.
    QProcess listing;
    // A second process lists the release, so what it shows must have reached the journal and not
    // just the memory of the first.
    listing.start(QStringLiteral(MORVELT_BINARY), {QStringLiteral("--journal=") + scratch.journal(), QStringLiteral("--releases")});
    QVERIFY(listing.waitForFinished(30000));
    const QString listed = QString::fromUtf8(listing.readAllStandardOutput());
    const QString fingerprint = fingerprintOf(folder);
    // The journal is new for this row, so the first release in it has number 1.
    QVERIFY2(listed.startsWith(fingerprint + QStringLiteral("  release 1  open  released ")), qPrintable(listed));
    QVERIFY2(listed.contains(QStringLiteral("  file    blink.hex  13 bytes  ")), qPrintable(listed));
    QVERIFY2(listed.contains(QStringLiteral("  file    run.sh  5 bytes  ")), qPrintable(listed));
    // More than one argument is taken to mean the row with the order, and its WO-17 and 500 are
    // written out here. A new successful row with other arguments needs its own expectation.
    QVERIFY2(listed.contains(arguments.size() > 1 ? QStringLiteral("  order   WO-17: 0 of 500\n") : QStringLiteral("  good    0\n")),
             qPrintable(listed));
}

void ReleasesTest::windowShowsTheRelease_data()
{
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("after"); // what follows the release on the bar
    // Without an order the bar shows the day's counts, both zero in a new journal; with one, the
    // order's progress takes their place.
    QTest::newRow("a release") << QString() << QStringLiteral("Готово: 0 · Ошибок: 0");
    QTest::newRow("a release with an order") << QStringLiteral("WO-17") << QStringLiteral("WO-17: 0 из 500");
}

void ReleasesTest::windowShowsTheRelease()
{
    // The bar and a screen reader say the release the presses run under,
    // and its order's progress in place of the day's count.
    QFETCH(QString, order);
    QFETCH(QString, after);
    JournalScratch scratch;
    const LineSettings line({});
    CHECKED(writeFolder(scratch.folder));
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    // The row without an order passes 500 as well; release() marks it as not given, and the bar
    // must not show it.
    CHECKED(release(scratch.journal(), folder, order, 500));
    QString error;
    // The window gets a bare pointer below and does not own the journal. Declared before the
    // window, the journal is destroyed after it.
    const std::unique_ptr<Journal> journal = Journal::open(*parseJournalTarget(scratch.journal(), &error), &error);
    QVERIFY2(journal, qPrintable(error));
    MainWindow form;
    form.setJournal(journal.get());
    const QString heard = QStringLiteral("Выпуск ") + fingerprintOf(folder) + QStringLiteral(" · ") + after;
    // The release is not known the moment the journal is set, so the text is awaited. The
    // accessible name is the fixed yardstick, since it does not depend on the width of the bar.
    QTRY_COMPARE_WITH_TIMEOUT(QAccessible::queryAccessibleInterface(statusBar(form))->text(QAccessible::Name), heard,
                              20000);
    // On the bar whole, «Выпуск» left out where the whole line does not fit.
    const QString shown = statusBar(form)->currentMessage();
    QVERIFY2(shown == heard || shown == fingerprintOf(folder) + QStringLiteral(" · ") + after, qPrintable(shown));
    form.closeForGood();
}

void ReleasesTest::reportGroupsByTheFirmware()
{
    // A board number's own file, new at every press, says nothing of the
    // firmware: the report groups by the first file that is not one.
    PressRecord record;
    // The number file comes first on purpose and is told apart by its path alone. Skipping it
    // gives the second file's "f1"; picking the first entry blindly would give "ee".
    record.firmware = {{QStringLiteral("eeprom"), QStringLiteral("w"),
                        NumberFiles::folderPrefix() + QStringLiteral("1-a/n1066@0x7C.hex"), 44, QStringLiteral("ee"), {}},
                       {QStringLiteral("flash"), QStringLiteral("w"), QStringLiteral("/srv/fw/blink.hex"), 13,
                        QStringLiteral("f1"), {}}};
    QCOMPARE(record.firmwareSha256(), QStringLiteral("f1"));
    record.firmware.removeLast();
    QCOMPARE(record.firmwareSha256(), QString());
}

void ReleasesTest::benchesStopAtTheQuantity_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << QStringLiteral("sqlite");
    QTest::newRow("PostgreSQL") << QStringLiteral("postgresql");
}

void ReleasesTest::benchesStopAtTheQuantity()
{
    // Two PCs, a spool each, press one order in turn as fast as they can,
    // their writers taking slots at the same moments: the good boards stop
    // at the quantity exactly, a failed press's slot going to the next.
    QFETCH(QString, backend);
    JournalScratch scratch;
    const LineSettings line({});
    const QString where = journal_records::freshJournal(backend, scratch.folder.path());
    CHECKED();
    CHECKED(makeJournalTables(where));
    CHECKED(writeFolder(scratch.folder));
    // A press fails while the file "fail" is there: the script is the
    // release's all the same.
    scratch.folder.write(QStringLiteral("run.sh"), "[ -e fail ] && exit 3\necho ran >> ran.txt\n");
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    // Small enough for the test to end soon, yet odd, so two PCs pressing in turn cannot simply
    // share it in equal halves.
    constexpr int Quantity = 9;
    CHECKED(release(where, folder, QStringLiteral("WO-17"), Quantity));
    JournaledBench first;
    CHECKED(first.open(where));
    // The variable is changed between the two opens, so the second bench gets a state folder, and
    // with it a spool, of its own although both live in one process. Set any earlier, it would
    // apply to the first bench too.
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.folder.file(QStringLiteral("other-pc"))));
    JournaledBench second;
    CHECKED(second.open(where));
    // Both benches must know the order before the first press; a bench that did not would press
    // outside the count.
    for (JournaledBench *bench : {&first, &second})
        QTRY_COMPARE_WITH_TIMEOUT(bench->journal->release().quantity, qint64(Quantity), 20000);

    // A copy, kept because the bench's own release may change while the order fills; the texts and
    // the query at the end need the values from the start.
    const Release order = first.journal->release();
    const QString done = orderDoneText(order.order, order.quantity);
    int good = 0, failed = 0;
    QStringList stopped;
    // The limit of 400 rounds keeps a fault from looping for ever. In the normal case the loop
    // ends once both benches have been told that the order is done.
    for (int round = 0; round < 400 && stopped.size() < 2; ++round) {
        for (JournaledBench *bench : {&first, &second}) {
            const QString name = bench == &first ? QStringLiteral("first") : QStringLiteral("second");
            if (stopped.contains(name))
                continue;
            // The second round is the failing one, for both benches, which gives the two failures
            // counted at the end. Their slots must not be lost: nine good boards are still
            // expected.
            const bool fail = round == 1;
            if (fail)
                scratch.folder.write(QStringLiteral("fail"), "");
            // The marker file exists just for the length of this press, so the other bench's next
            // press is not affected by it.
            const QString outcome = pressOnce(*bench);
            if (fail)
                QVERIFY(QFile::remove(scratch.folder.file(QStringLiteral("fail"))));
            // The refusals are tested before the failure, so a press turned away in the failing
            // round is not counted as a failed board. The refusal for slots held elsewhere is
            // recognised by its text up to the first comma, as the counts after it vary. Whatever
            // matches nothing ends the test.
            if (outcome == u"Готово")
                ++good;
            else if (outcome == done) {
                // Never «done» before the good boards are on record.
                QCOMPARE(good, Quantity);
                stopped << name;
            } else if (outcome == orderNoSlotText(order.order))
                QTest::qWait(20);
            else if (outcome.startsWith(orderGivenOutText(order.order, 0, 0).section(u',', 0, 0)))
                // The other PC holds the last slots, or has not written its
                // good boards yet: it writes once the presses pause.
                QTest::qWait(300);
            else if (fail)
                ++failed;
            else
                QFAIL(qPrintable(outcome));
        }
    }
    QCOMPARE(stopped.size(), 2);
    QCOMPARE(failed, 2);
    QCOMPARE(good, Quantity);
    // Both writers have to empty their spools first, or the query below could miss good boards
    // that are still waiting.
    QCOMPARE(pendingAfter(first.journal->finish(10000)), 0);
    QCOMPARE(pendingAfter(second.journal->finish(10000)), 0);
    // The screen counted nine, and the journal must agree: one too few would be a lost record, one
    // too many a slot used twice.
    QCOMPARE(journal_records::sql(where, {QStringLiteral("SELECT count(*) FROM presses WHERE release_id = %1 AND"
                                                         " outcome = 'Готово'")
                                              .arg(order.id)}),
             QString::number(Quantity) + u'\n');
    QByteArray listing;
    QString error;
    QVERIFY2(listReleases(journal_records::targetOf(where), &listing, &error), qPrintable(error));
    QVERIFY2(listing.contains(QStringLiteral("  order   WO-17: %1 of %1, done\n").arg(Quantity).toUtf8()),
             listing.constData());
    qInfo("%s", listing.constData());
}

void ReleasesTest::lastSlotsElsewhereAreNotDone_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << QStringLiteral("sqlite");
    QTest::newRow("PostgreSQL") << QStringLiteral("postgresql");
}

void ReleasesTest::lastSlotsElsewhereAreNotDone()
{
    // An order of two, a slot on each of two PCs: once the first PC's board
    // is good, every slot is given out, but the order is not done until the
    // other's board is, and the first PC is told where the rest is.
    QFETCH(QString, backend);
    JournalScratch scratch;
    const LineSettings line({});
    const QString where = journal_records::freshJournal(backend, scratch.folder.path());
    CHECKED();
    CHECKED(makeJournalTables(where));
    CHECKED(writeFolder(scratch.folder));
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    CHECKED(release(where, folder, QStringLiteral("WO-20"), 2));
    // next_slot is the number of the slot to be given next, so one less is how many are given out:
    // 1 once the first PC has its slot, 2 once the second has.
    const QString given = QStringLiteral("SELECT next_slot - 1 FROM releases");
    JournaledBench first;
    CHECKED(first.open(where));
    // The second bench is opened after the first has its slot, so the order of the two is fixed:
    // the first PC holds one of the two slots and the other is still free.
    QTRY_COMPARE_WITH_TIMEOUT(journal_records::sql(where, {given}), QStringLiteral("1\n"), 20000);
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.folder.file(QStringLiteral("other-pc"))));
    JournaledBench second;
    CHECKED(second.open(where));
    QTRY_COMPARE_WITH_TIMEOUT(journal_records::sql(where, {given}), QStringLiteral("2\n"), 20000);

    QCOMPARE(pressOnce(first), QStringLiteral("Готово"));
    const QString givenOut = orderGivenOutText(QStringLiteral("WO-20"), 1, 2);
    const QString done = orderDoneText(QStringLiteral("WO-20"), 2);
    QString outcome;
    // The assignment inside the condition keeps the last outcome for the comparison after the
    // loop. Up to 20 tries, 300 ms apart, give the writer some six seconds to record the good
    // board; until then the refusal may be worded differently.
    for (int tries = 0; tries < 20 && (outcome = pressOnce(first)) != givenOut; ++tries)
        QTest::qWait(300);
    QCOMPARE(outcome, givenOut);
    QCOMPARE(pressOnce(second), QStringLiteral("Готово"));
    // Done once the other's board is on record, and not before.
    for (int tries = 0; tries < 20 && (outcome = pressOnce(first)) != done; ++tries) {
        // While it waits, the first PC may hear the old count of 1 or already 2. A «Готово» here
        // would mean a third board and fails at once.
        QVERIFY2(outcome == givenOut || outcome == orderGivenOutText(QStringLiteral("WO-20"), 2, 2), qPrintable(outcome));
        QTest::qWait(300);
    }
    QCOMPARE(outcome, done);
    // The first PC pressed many times more, but the journal holds two good boards: the refused
    // presses added none.
    QCOMPARE(journal_records::sql(where, {QStringLiteral("SELECT count(*) FROM presses WHERE outcome = 'Готово'")}),
             QStringLiteral("2\n"));
}

void ReleasesTest::journalAwayGoesAsFarAsItsSlots()
{
    // While the journal is away, a bench presses an order's boards only as
    // far as the slots its PC holds, then is refused with what to do.
    JournalScratch scratch;
    const LineSettings line({});
    // The test has to take the journal away midway, so it runs a server of its own that it can
    // stop.
    PostgresServer server;
    CHECKED(server.start());
    const QString where = server.uri();
    CHECKED(makeJournalTables(where));
    CHECKED(writeFolder(scratch.folder));
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    CHECKED(release(where, folder, QStringLiteral("WO-18"), 500));
    JournaledBench bench;
    CHECKED(bench.open(where));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->release().quantity, qint64(500), 20000);
    QString outcome;
    // The first presses may be refused until the writer has fetched slots, so up to 50 tries are
    // made, 50 ms apart, and the loop stops at the first good board.
    for (int tries = 0; tries < 50 && (outcome = pressOnce(bench)) != u"Готово"; ++tries)
        QTest::qWait(50);
    QCOMPARE(outcome, QStringLiteral("Готово"));
    // The writer has topped the slots up by then, or soon.
    QTest::qWait(500);
    server.stop();
    int good = 0;
    // The loop goes one step past what is allowed, so that an excess shows. With good at
    // SlotBlockSize + 1 it presses once more; if that board runs too, good becomes SlotBlockSize +
    // 2 and the check below fails.
    while (good <= SlotBlockSize + 1 && (outcome = pressOnce(bench)) == u"Готово")
        ++good;
    QVERIFY2(good >= 1 && good <= SlotBlockSize + 1, qPrintable(QString::number(good)));
    // The last outcome is the one that ended the loop, so the presses stopped for want of a slot
    // and not for some other error.
    QCOMPARE(outcome, orderNoSlotText(QStringLiteral("WO-18")));
}

void ReleasesTest::closingBenchGivesItsSlotsBack_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << QStringLiteral("sqlite");
    QTest::newRow("PostgreSQL") << QStringLiteral("postgresql");
}

void ReleasesTest::closingBenchGivesItsSlotsBack()
{
    // A bench that closes gives the order the slots its PC took and did
    // not use: the order is short of nothing but the boards pressed.
    QFETCH(QString, backend);
    JournalScratch scratch;
    const LineSettings line({});
    const QString where = journal_records::freshJournal(backend, scratch.folder.path());
    CHECKED();
    CHECKED(makeJournalTables(where));
    CHECKED(writeFolder(scratch.folder));
    const QString folder = QFileInfo(scratch.folder.path()).canonicalFilePath();
    CHECKED(release(where, folder, QStringLiteral("WO-19"), 100));
    JournaledBench bench;
    CHECKED(bench.open(where));
    QTRY_COMPARE_WITH_TIMEOUT(bench.journal->release().quantity, qint64(100), 20000);
    QString outcome;
    // The loop ends at the first good board, so exactly one slot is used up, which is the number
    // expected at the end.
    for (int tries = 0; tries < 50 && (outcome = pressOnce(bench)) != u"Готово"; ++tries)
        QTest::qWait(50);
    QCOMPARE(outcome, QStringLiteral("Готово"));
    // Slots given out less slots handed back. If ten were taken, next_slot would be 11; with nine
    // returned, 11 - 1 - 9 leaves 1, the board that was pressed.
    const QString given = QStringLiteral("SELECT next_slot - 1 - returned_slots FROM releases");
    // More than one slot must be out before the bench closes, or there would be nothing to give
    // back and the last check would prove nothing.
    QTRY_VERIFY_WITH_TIMEOUT(journal_records::sql(where, {given}).toInt() > 1, 10000);
    // The press is put on record first, then the journal is shut down, so the slot that was used
    // is settled by the time the rest are returned.
    QCOMPARE(pendingAfter(bench.journal->finish(10000)), 0);
    QVERIFY(bench.journal->shutDown(10000));
    QCOMPARE(journal_records::sql(where, {given}), QStringLiteral("1\n"));
}

// The window and its accessible name need a full GUI application, so this is not the guiless main.
// The moc output is included below because the class is declared in this source file and not in a
// header.
QTEST_MAIN(ReleasesTest)
#include "tst_releases.moc"
