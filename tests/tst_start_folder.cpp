/*
 * Checks how a start finds its firmware folder and its journal: from an argument, from the
 * options, or from a folder chooser, and which folders may hold a journal. Most tests run one
 * function over a table of rows. The chooser tests block inside modal windows, which a timer
 * answers from a prepared list while it notes what they showed. They also share the remembered
 * folder, kept in a temporary settings folder that must be set up before any of them runs. The
 * journal tests decide first from made-up facts about a folder, then on real folders, links and
 * modes.
 */
#include "application.h"
#include "private_paths.h"
#include "terminal/command_line.h"
#include "terminal/journal_options.h"
#include "start_folder.h"
#include "test_support.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvelt;

// Lets a FolderFacts travel as a column of test data. The macro has to stand at global scope, so
// it comes before the unnamed namespace.
Q_DECLARE_METATYPE(morvelt::FolderFacts)

namespace {

// Answers the folder chooser with the folders of `answers` in turn (an
// empty one cancels it), and closes the messages between them, noting what
// each showed.
class Chooser : public QObject
{
public:
    // Taken from the front, one for each chooser that opens. When the list runs out the chooser is
    // cancelled, so a test that expects fewer choosers than it gets fails instead of hanging.
    QStringList answers;
    QStringList startedAt;
    QStringList messages;
    // Whether each chooser listed files too, and the label of its folder box.
    QList<bool> listedFiles;
    // Gets an entry only when the dialog has a child label of this name, so its size also tells
    // how many choosers were drawn with Qt's own widgets.
    QStringList lookInLabels;

    // The function under test does not return while its window is open, but the window's own event
    // loop still runs timers. So the answers come from a timer, and a Chooser must exist before
    // that function is called.
    Chooser()
    {
        connect(&m_poll, &QTimer::timeout, this, &Chooser::poll);
        m_poll.start(5);
    }

private:
    // Handles at most the one modal window that is active now; the next window is left to a later
    // tick. A window not yet visible is passed over until it is shown.
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QFileDialog *>(modal); dialog && dialog->isVisible()) {
            // Read before the answer is applied, because setDirectory below changes it.
            startedAt << dialog->directory().absolutePath();
            listedFiles << !dialog->testOption(QFileDialog::ShowDirsOnly);
            if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel")))
                lookInLabels << label->text();
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer.isEmpty()) {
                dialog->reject();
            } else {
                dialog->setDirectory(answer);
                // accept() is protected in QFileDialog and public in QDialog. The call through the
                // base is virtual, so it still runs the file dialog's own version.
                static_cast<QDialog *>(dialog)->accept(); // as the button does
            }
        } else if (auto *box = qobject_cast<QMessageBox *>(modal); box && box->isVisible()) {
            messages << box->text();
            // Clicks the default button, so each message box that a test meets must have one.
            box->defaultButton()->click();
        }
    }

    QTimer m_poll;
};

// A scratch folder with a bench folder that holds a launch file, and an
// empty folder in it.
struct Benches
{
    // Declared first because members are initialised in the order declared, and the two paths
    // below are made from it.
    ScratchFolder scratch;
    QString bench = scratch.file(QStringLiteral("bench"));
    QString empty = scratch.file(QStringLiteral("bench/empty"));

    Benches()
    {
        // The empty folder lies in the bench folder, so this one call makes both.
        QVERIFY(QDir().mkpath(empty));
        scratch.write(QStringLiteral("bench/avrdude.conf"), "# T\n# true\n");
    }
};

} // namespace

// The slots run in the order declared, and two of them depend on it: asksForTheFirmwareFolder
// expects no folder to be remembered yet, so it must come before showsARefusedStartBeforeAsking,
// which chooses one.
class TestStartFolder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findsTheFolder_data();
    void findsTheFolder();
    void answersHelpWithoutDisplay_data();
    void answersHelpWithoutDisplay();
    void takesTheJournalOption_data();
    void takesTheJournalOption();
    void asksForTheFirmwareFolder();
    void showsARefusedStartBeforeAsking();
    void decidesWhichFoldersMayHoldTheJournal_data();
    void decidesWhichFoldersMayHoldTheJournal();
    void refusesPlantedFolders_data();
    void refusesPlantedFolders();

private:
    // A member, so that the folder outlives all the tests; it is deleted with the test object.
    QTemporaryDir m_config;
};

void TestStartFolder::initTestCase()
{
    // The chosen folder is remembered here, not in the user's settings.
    QVERIFY(m_config.isValid());
    // Set before prepareApplication and before the first chooser, so that no settings are read
    // from the user's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    prepareApplication();
}

// An empty folder means that none was settled on. A folder without a launch file gives both an
// error and the folder, and the chooser test below relies on that to open there.
void TestStartFolder::findsTheFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::newRow("folder") << "bench" << "bench" << "";
    QTest::newRow("launch file") << "bench/avrdude.conf" << "bench" << "";
    QTest::newRow("launch file named without a folder") << "avrdude.conf" << "." << "";
    // QFile::exists follows links and is false for a dangling one, so this row fails a check that
    // asks no more than that: the name is right and its folder is there, and that is enough.
    QTest::newRow("launch file not there yet: a dangling link") << "link/avrdude.conf" << "link" << "";
    QTest::newRow("file of another name") << "bench/blink.hex" << ""
                                          << "bench/blink.hex is not a launch file: Morvelt reads only files named "
                                             "avrdude.conf, so that it never runs another firmware's command in its place";
    QTest::newRow("missing folder") << "elsewhere" << "" << "elsewhere: no such file or folder";
    QTest::newRow("folder without a launch file") << "bench/empty" << "bench/empty"
                                                  << "bench/empty: no launch file avrdude.conf in this folder";
    QTest::newRow("launch file in a missing folder") << "elsewhere/avrdude.conf" << ""
                                                     << "elsewhere/avrdude.conf: no such file or folder";
}

// The arguments and some of the paths made here are relative, so they work only while the scratch
// folder is the current one.
void TestStartFolder::findsTheFolder()
{
    QFETCH(QString, argument);
    QFETCH(QString, folder);
    QFETCH(QString, error);
    ScratchFolder scratch;
    scratch.write(QStringLiteral("avrdude.conf"), "# T\n# true\n");
    QVERIFY(QDir().mkpath(QStringLiteral("bench/empty")));
    QVERIFY(QDir().mkpath(QStringLiteral("link")));
    scratch.write(QStringLiteral("bench/avrdude.conf"), "# T\n# true\n");
    scratch.write(QStringLiteral("bench/blink.hex"), ":00000001FF\n");
    QVERIFY(QFile::link(QStringLiteral("nowhere"), QStringLiteral("link/avrdude.conf")));

    const StartFolder start = startFolderFor(argument);
    QCOMPARE(start.error(), error);
    // The folder must come back absolute and cleaned, whatever was typed: for avrdude.conf alone,
    // the row's "." becomes the path of the scratch folder itself.
    QCOMPARE(start.folder, folder.isEmpty() ? QString() : QDir::cleanPath(QDir(scratch.path()).absoluteFilePath(folder)));
    if (start.ok())
        QCOMPARE(QDir(start.folder).canonicalPath(), QDir(scratch.file(folder)).canonicalPath());
}

void TestStartFolder::answersHelpWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answered");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << true;
    QTest::newRow("short help") << QStringList{QStringLiteral("-h")} << true;
    QTest::newRow("version after a folder") << QStringList{QStringLiteral("bench"), QStringLiteral("-v")} << true;
    QTest::newRow("a folder") << QStringList{QStringLiteral("bench")} << false;
    QTest::newRow("a folder named like an option, after --")
        << QStringList{QStringLiteral("--"), QStringLiteral("--help")} << false;
    QTest::newRow("nothing") << QStringList{} << false;
}

// Calls the check with a plain argc and argv, as main() gets them, so no application object takes
// part in the answer.
void TestStartFolder::answersHelpWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, answered);
    QList<QByteArray> bytes{"morvelt"};
    for (const QString &argument : std::as_const(arguments))
        bytes << argument.toUtf8();
    QList<char *> argv;
    // The pointers lead into bytes, so the list is filled before they are taken and must outlive
    // the call. No null pointer closes argv here: argc alone tells where it ends.
    for (QByteArray &argument : bytes)
        argv << argument.data();
    QCOMPARE(asksForHelpOrVersion(int(argv.size()), argv.data()), answered);
}

// An empty target has two meanings, told apart by on: no journal asked for, or the default one. A
// value counts only after an equals sign, so "--journal /srv/line.sqlite" turns the default
// journal on and leaves the path as the folder.
void TestStartFolder::takesTheJournalOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("left");

    const QString bench = QStringLiteral("bench");
    QTest::newRow("none") << QStringList{bench} << false << "" << QStringList{bench};
    QTest::newRow("the default") << QStringList{QStringLiteral("--journal"), bench} << true << "" << QStringList{bench};
    QTest::newRow("a target") << QStringList{QStringLiteral("--journal=/srv/line.sqlite"), bench} << true
                              << "/srv/line.sqlite" << QStringList{bench};
    QTest::newRow("a blank makes the next word the folder")
        << QStringList{QStringLiteral("--journal"), QStringLiteral("/srv/line.sqlite")} << true << ""
        << QStringList{QStringLiteral("/srv/line.sqlite")};
    QTest::newRow("a URI") << QStringList{QStringLiteral("--journal=postgresql://bench@db/line?sslmode=require")}
                           << true << "postgresql://bench@db/line?sslmode=require" << QStringList{};
    // Everything from "--" on is left as it was, the "--" included, so that whoever reads the list
    // next still sees where the options end.
    QTest::newRow("after --, a folder of that name")
        << QStringList{QStringLiteral("--"), QStringLiteral("--journal")} << false << ""
        << QStringList{QStringLiteral("--"), QStringLiteral("--journal")};
}

void TestStartFolder::takesTheJournalOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, on);
    QFETCH(QString, target);
    QFETCH(QStringList, left);
    // The program name leads the list, as in QCoreApplication::arguments(), and must still be
    // there afterwards. The option is cut out of the same list, in place.
    arguments.prepend(QStringLiteral("morvelt"));
    left.prepend(QStringLiteral("morvelt"));
    const JournalOption option = takeJournalOption(&arguments);
    QCOMPARE(option.on, on);
    QCOMPARE(option.target, target);
    QCOMPARE(arguments, left);
}

void TestStartFolder::asksForTheFirmwareFolder()
{
    const Benches benches;
    const QString &bench = benches.bench, &empty = benches.empty;

    // The first time, from the home folder; a folder without a launch file
    // is refused and the chooser opens again where it was.
    Chooser chooser;
    // The first answer is refused with a message and the second is taken, which makes two choosers
    // and one message.
    chooser.answers = {empty, bench};
    QCOMPARE(askForFirmwareFolder(), bench);
    // The start in the home folder holds only while nothing is remembered.
    QCOMPARE(chooser.startedAt, (QStringList{QDir::homePath(), empty}));
    QCOMPARE(chooser.messages.size(), 1);
    QVERIFY2(chooser.messages.first().contains(QDir::toNativeSeparators(empty)), qPrintable(chooser.messages.first()));
    QVERIFY(chooser.messages.first().contains(QStringLiteral("avrdude.conf")));

    // It lists the files too, so that the launch file is seen, in the
    // desktop's language (this test runs with a Russian one).
    QCOMPARE(chooser.listedFiles, (QList<bool>{true, true}));
    QCOMPARE(chooser.lookInLabels.size(), 2);
    // The first check compares the label with the translation; if no translation were loaded, both
    // would be the English text and match. The second check rules that out.
    QCOMPARE(chooser.lookInLabels.first(), QCoreApplication::translate("QFileDialog", "Look in:"));
    QVERIFY2(chooser.lookInLabels.first() != QStringLiteral("Look in:"), qPrintable(chooser.lookInLabels.first()));

    // The next time it starts where it ended; cancelling chooses nothing
    // and changes nothing.
    chooser.startedAt.clear();
    chooser.answers = {QString()};
    QCOMPARE(askForFirmwareFolder(), QString());
    QCOMPARE(chooser.startedAt, QStringList{bench});
    chooser.startedAt.clear();
    // Asked twice, because the first cancel could have overwritten the remembered folder: only a
    // further chooser shows that bench is still there.
    chooser.answers = {QString()};
    QCOMPARE(askForFirmwareFolder(), QString());
    QCOMPARE(chooser.startedAt, QStringList{bench});
}

void TestStartFolder::showsARefusedStartBeforeAsking()
{
    // From the desktop menu, with a folder that holds no launch file: the
    // refusal shows, then the chooser, in that folder.
    const Benches benches;
    const QString &bench = benches.bench, &empty = benches.empty;
    Chooser chooser;
    chooser.answers = {bench};
    QCOMPARE(askForFirmwareFolder(startFolderFor(empty)), bench);
    // The folder that came with the refusal goes before a remembered one.
    QCOMPARE(chooser.startedAt, QStringList{empty});
    QCOMPARE(chooser.messages, QStringList{QStringLiteral("В папке «%1» нет файла avrdude.conf.\nВыберите папку прошивки.")
                                               .arg(QDir::toNativeSeparators(empty))});

    // A file of another name: its refusal, then the folder chosen last.
    chooser.messages.clear();
    chooser.startedAt.clear();
    chooser.answers = {QString()};
    benches.scratch.write(QStringLiteral("bench/blink.hex"), ":00000001FF\n");
    // This refusal brings no folder with it, so the chooser opens in bench, remembered from the
    // choice above. The message names the file as it was typed.
    QCOMPARE(askForFirmwareFolder(startFolderFor(QStringLiteral("bench/blink.hex"))), QString());
    QCOMPARE(chooser.startedAt, QStringList{bench});
    QCOMPARE(chooser.messages,
             QStringList{QStringLiteral("«bench/blink.hex» — не файл запуска: Morvelt читает только файлы с именем "
                                        "avrdude.conf.\nВыберите папку прошивки.")});
}

void TestStartFolder::decidesWhichFoldersMayHoldTheJournal_data()
{
    QTest::addColumn<FolderFacts>("facts");
    QTest::addColumn<QString>("refusal"); // a part of it; empty: taken

    using Owner = FolderFacts::Owner;
    // owner, mode, a link or not, a group of one's own or not
    const auto folder = [](Owner owner, unsigned mode, bool link = false, bool groupOfMine = false) {
        FolderFacts facts;
        facts.owner = owner;
        facts.ownerName = owner == Owner::Other ? QStringLiteral("nobody") : QStringLiteral("me");
        facts.link = link;
        facts.mode = link ? 0777 : mode;
        facts.groupWrites = (facts.mode & 020) != 0;
        facts.othersWrite = (facts.mode & 002) != 0;
        facts.sticky = (facts.mode & 01000) != 0;
        facts.groupOfMine = groupOfMine;
        facts.groupName = groupOfMine ? QStringLiteral("me") : QStringLiteral("line");
        return facts;
    };
    const QString taken;
    QTest::newRow("one's own, 0700") << folder(Owner::Me, 0700) << taken;
    QTest::newRow("one's own, 0755") << folder(Owner::Me, 0755) << taken;
    QTest::newRow("the system's, 0755") << folder(Owner::System, 0755) << taken;
    // In a sticky folder others may add entries but not rename or delete those of someone else, so
    // writing by everyone is accepted here.
    QTest::newRow("the system's, 1777 (/tmp)") << folder(Owner::System, 01777) << taken;
    QTest::newRow("one's own, 1777") << folder(Owner::Me, 01777) << taken;
    QTest::newRow("one's own link") << folder(Owner::Me, 0, true) << taken;
    QTest::newRow("the system's link") << folder(Owner::System, 0, true) << taken;
    QTest::newRow("one's own, 0775, one's own group") << folder(Owner::Me, 0775, false, true) << taken;
    QTest::newRow("one's own, 1770") << folder(Owner::Me, 01770) << taken;
    QTest::newRow("another user's, 0755") << folder(Owner::Other, 0755)
                                          << "the folder /line belongs to nobody, another user";
    QTest::newRow("another user's, 0700") << folder(Owner::Other, 0700) << "belongs to nobody";
    // Sticky does not help when the folder is another user's: its owner can still rename and
    // delete whatever is in it.
    QTest::newRow("another user's, 1777") << folder(Owner::Other, 01777) << "belongs to nobody";
    QTest::newRow("another user's link") << folder(Owner::Other, 0, true)
                                         << "the symbolic link /line belongs to nobody";
    QTest::newRow("one's own, 0777") << folder(Owner::Me, 0777)
                                     << "everyone can write to the folder /line (mode 0777)";
    // The last digit 3 is write and enter without read; the write bit alone is enough for the
    // refusal.
    QTest::newRow("one's own, 0703") << folder(Owner::Me, 0703) << "everyone can write";
    QTest::newRow("the system's, 0777") << folder(Owner::System, 0777) << "chmod o-w /line";
    QTest::newRow("the system's, 0775") << folder(Owner::System, 0775)
                                        << "the group line can write to the folder /line (mode 0775)";
    // The leading 2 is the set-group-ID bit, not sticky (1), so the group's write bit counts in
    // full, unlike in 1770 above.
    QTest::newRow("one's own, 2770, a group of others") << folder(Owner::Me, 02770) << "chmod g-w /line";
    QTest::newRow("one's own, 0777, one's own group") << folder(Owner::Me, 0777, false, true) << "everyone can write";
}

// folderRefusal gets a path and facts, so /line need not exist, and folders of another user can be
// judged without being root.
void TestStartFolder::decidesWhichFoldersMayHoldTheJournal()
{
    QFETCH(FolderFacts, facts);
    QFETCH(QString, refusal);
    const QString why = folderRefusal(QStringLiteral("/line"), facts);
    if (refusal.isEmpty())
        QVERIFY2(why.isEmpty(), qPrintable(why));
    else
        QVERIFY2(why.contains(refusal), qPrintable(why));
}

void TestStartFolder::refusesPlantedFolders_data()
{
    QTest::addColumn<QString>("plant"); // how the shared folder is set before the journal goes into it
    QTest::addColumn<QString>("refusal"); // empty: the journal is made, 0600 in a folder 0700

    QTest::newRow("a shared folder 1777, nothing planted") << "sticky" << "";
    QTest::newRow("a folder everyone can write to") << "open" << "everyone can write to the folder";
    QTest::newRow("a link of one's own to a private folder") << "own link" << "";
    QTest::newRow("a link of one's own to a folder everyone can write to") << "own link to open"
                                                                          << "everyone can write to the folder";
    // Only root can give a link or a folder to another user.
    QTest::newRow("a link another user planted in a shared folder") << "planted link" << "belongs to nobody";
    QTest::newRow("another user's folder") << "other's folder" << "belongs to nobody";
}

void TestStartFolder::refusesPlantedFolders()
{
    QFETCH(QString, plant);
    QFETCH(QString, refusal);
    ScratchFolder scratch;
    const QString shared = scratch.file(QStringLiteral("shared"));
    const QString victim = scratch.file(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(victim));
    // Set with chmod after the folder is made, since the umask would take bits away from the mode
    // at creation.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString planted = shared + QStringLiteral("/morvelt");
    const passwd *nobody = ::getpwnam("nobody");
    // Only the rows that give something to another user need root and the account; the others go
    // on even if nobody is null. The pointer is to storage of the C library and is not to be
    // freed.
    if (plant.startsWith(u"planted") || plant.startsWith(u"other's")) {
        if (::geteuid() != 0 || !nobody)
            QSKIP("only root can make a folder or a link of another user's (the table above decides the same)");
    }
    if (plant == u"open") {
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0777), 0);
    } else if (plant == u"own link" || plant == u"planted link") {
        QVERIFY(QFile::link(victim, planted));
        if (plant == u"planted link")
            QCOMPARE(::lchown(QFile::encodeName(planted).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    } else if (plant == u"own link to open") {
        // The shared folder keeps its sticky bit here and the link is one's own, so the refusal
        // can only come from the folder that the link leads to.
        QCOMPARE(::chmod(QFile::encodeName(victim).constData(), 0777), 0);
        QVERIFY(QFile::link(victim, planted));
    } else if (plant == u"other's folder") {
        QVERIFY(QDir().mkpath(planted));
        QCOMPARE(::chown(QFile::encodeName(planted).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }

    // The folder line is in none of the rows made beforehand, so a journal that is taken must get
    // it made as well.
    const QString journal = planted + QStringLiteral("/line/journal.sqlite");
    QString why;
    const bool made = makePrivateFile(journal, &why);
    if (refusal.isEmpty()) {
        QVERIFY2(made, qPrintable(why));
        // Keeps the permission and special bits and drops the file type. A path that cannot be
        // read gives 0, which matches neither mode expected below.
        const auto mode = [](const QString &path) {
            struct stat status;
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
        };
        QCOMPARE(mode(journal), 0600u);
        QCOMPARE(mode(QFileInfo(journal).path()), 0700u);
    } else {
        QVERIFY(!made);
        QVERIFY2(why.contains(refusal), qPrintable(why));
        // Nothing is made, where it stands nor where a link leads.
        QVERIFY(!QFileInfo::exists(journal));
        // Where a link leads to victim, a folder line left behind in it would show here, even with
        // no journal made.
        QVERIFY(QDir(victim).isEmpty());
    }
    // A start is refused by the same check, before anything is made.
    QString checked;
    // In the rows that are taken the journal already exists by now, so the check must also pass a
    // file and folders made by makePrivateFile.
    QCOMPARE(checkPrivatePath(journal, &checked), refusal.isEmpty());
    QCOMPARE(checked.isEmpty(), refusal.isEmpty());
}

// The choosers and messages are widgets, so this needs a full QApplication and a platform to show
// them on.
QTEST_MAIN(TestStartFolder)
#include "tst_start_folder.moc"
