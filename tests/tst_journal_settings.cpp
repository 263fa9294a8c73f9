// The journal set once for a line: the [journal] section of the user's
// morvelt.conf and of the line's, and --journal before both; with real
// settings files in folders that XDG_CONFIG_HOME and XDG_CONFIG_DIRS name.
#include "journal_database.h"
#include "journal_settings.h"
#include "scoped_connection.h"
#include "test_support.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

using namespace morvelt;

namespace {

// The settings folders of a test: the user's, and two of the line's.
struct SettingsFolders
{
    // Settings, journals and the default journal's data folder all lie under this one root, so a
    // row shares no file with another, and the whole tree goes when the struct does.
    QTemporaryDir root;

    QString folder(const QString &whose) const { return root.filePath(whose); }
    QString file(const QString &whose) const { return folder(whose) + QStringLiteral("/morvelt/morvelt.conf"); }
    // Writes a settings file, with {journals} for the folder of the
    // test's journals.
    void write(const QString &whose, QByteArray text) const
    {
        // An empty column leaves the file and its folder unmade, so such a row tests a missing
        // file and not an empty one.
        if (text.isEmpty())
            return;
        // The text goes to disk as bytes, so the path is put in with the file name encoding. The
        // parameter is a copy, and the caller's row keeps its placeholder.
        text.replace("{journals}", QFile::encodeName(root.filePath(QStringLiteral("journals"))));
        // A failed QVERIFY returns from write() alone, not from the test that called it, which is
        // why the callers wrap the call in CHECKED.
        QVERIFY(QDir().mkpath(folder(whose) + QStringLiteral("/morvelt")));
        QFile out(file(whose));
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The file is flushed and closed when out goes at the end of this function, so it is whole
        // before a test reads it.
        QCOMPARE(out.write(text), text.size());
    }
    // The order matters: in XDG_CONFIG_DIRS an earlier folder comes before a later one, so "line"
    // has to win over "line2".
    QString dirs() const { return folder(QStringLiteral("line")) + u':' + folder(QStringLiteral("line2")); }
    // Names the settings files in a text as the rows do.
    QString named(QString text) const
    {
        // The braces belong to the text searched for, so {line} does not match inside {line2}.
        // Text without a placeholder comes back unchanged.
        for (const QString &whose : {QStringLiteral("user"), QStringLiteral("line2"), QStringLiteral("line")})
            text.replace(u'{' + whose + u'}', file(whose));
        return text.replace(QStringLiteral("{journals}"), root.filePath(QStringLiteral("journals")));
    }
};

// Sets an environment variable for its life.
class Setting
{
public:
    // The old value is saved in the initialisers, before the body overwrites it. Only the pointer
    // to the name is kept, so the name must outlive the object, as a string literal does.
    Setting(const char *name, const QString &value)
        : m_name(name)
        , m_saved(qgetenv(name))
        , m_was(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    // m_was tells an unset variable from an empty one: the first is unset again and not left
    // behind as an empty value.
    ~Setting() { m_was ? qputenv(m_name, m_saved) : qunsetenv(m_name); }

private:
    const char *m_name;
    QByteArray m_saved;
    bool m_was;
};

// An SQLite journal with one press, made in the folder that its name says.
void writeJournal(const QString &path, const QString &folder)
{
    JournalTarget target;
    target.path = path;
    // Declared before db so that db is destroyed first: Qt complains when a connection is removed
    // while a QSqlDatabase still refers to it.
    const ScopedConnection connection(QStringLiteral("test-writer"));
    QString error;
    QSqlDatabase db = openJournalDatabase(target, connection.name(), 2000, &error);
    QVERIFY2(db.isOpen() && prepareJournal(db, &error), qPrintable(error));
    PressRecord record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The folder is the mark by which the report later shows which journal was read.
    record.folder = folder;
    QVERIFY2(writePress(db, record, &error), qPrintable(error));
}

} // namespace

// One test calls readJournalSetting() in this process, under a changed environment; the other runs
// the built program and looks at its exit code and output. Each takes its rows from the _data
// method of the same name.
class TestJournalSettings : public QObject
{
    Q_OBJECT

private slots:
    void readsTheSetting_data();
    void readsTheSetting();
    void readsBackTheChosenJournal_data();
    void readsBackTheChosenJournal();
};

void TestJournalSettings::readsTheSetting_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("line");  // the first folder of XDG_CONFIG_DIRS
    QTest::addColumn<QByteArray>("line2"); // the second
    // The file part names where the target came from, not where "on" came from; it is empty when
    // no file gives a target.
    QTest::addColumn<QString>("expected"); // on|target|file, or the error

    const QByteArray lineTarget = "[journal]\ntarget=\"postgresql://bench@db.local/line\"\n";
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray() << "false||";
    QTest::newRow("other settings only") << QByteArray("[General]\nlastFolder=/srv\n") << QByteArray() << QByteArray()
                                         << "false||";
    // A target with no "on" key turns the journal on by itself.
    QTest::newRow("the line's target") << QByteArray() << lineTarget << QByteArray()
                                       << "true|postgresql://bench@db.local/line|{line}";
    QTest::newRow("the user's target before the line's")
        << QByteArray("[journal]\ntarget=/home/op/journal.sqlite\n") << lineTarget << QByteArray()
        << "true|/home/op/journal.sqlite|{user}";
    // Each key is looked up on its own: "on" comes from the user's file, while the target and the
    // file named with it still come from the line's.
    QTest::newRow("the user's 'off' before the line's target")
        << QByteArray("[journal]\non=false\n") << lineTarget << QByteArray() << "false|postgresql://bench@db.local/line|{line}";
    QTest::newRow("the user's 'on' with the line's target")
        << QByteArray("[journal]\non=true\n") << lineTarget << QByteArray() << "true|postgresql://bench@db.local/line|{line}";
    QTest::newRow("'on' alone: the default journal") << QByteArray() << QByteArray("[journal]\non=yes\n") << QByteArray()
                                                     << "true||";
    // The first folder gives the target but no "on", so "on=false" is taken from the second, whose
    // own target is passed over: the result is off, with the first folder's target.
    QTest::newRow("the first of the line's folders first")
        << QByteArray() << lineTarget << QByteArray("[journal]\ntarget=/srv/other.sqlite\non=false\n")
        << "false|postgresql://bench@db.local/line|{line}";
    QTest::newRow("a key the first folder leaves out")
        << QByteArray() << QByteArray("[journal]\non=true\n") << QByteArray("[journal]\ntarget=/srv/line.sqlite\n")
        << "true|/srv/line.sqlite|{line2}";
    QTest::newRow("a comma, in quotes")
        << QByteArray("[journal]\ntarget=\"postgresql://bench@db/line?application_name=Line 2, bench 1\"\n")
        << QByteArray() << QByteArray()
        << "true|postgresql://bench@db/line?application_name=Line 2, bench 1|{user}";
    QTest::newRow("a comma, not in quotes")
        << QByteArray() << QByteArray("[journal]\ntarget=postgresql://db/line?application_name=a,b\n") << QByteArray()
        << "{line}: [journal] target holds a comma: write the value in double quotes";
    QTest::newRow("a path that does not start at /")
        << QByteArray() << QByteArray("[journal]\ntarget=journal.sqlite\n") << QByteArray()
        << "{line}: [journal] target is a file path that does not start at / (journal.sqlite)";
    QTest::newRow("'on' neither true nor false") << QByteArray("[journal]\non=perhaps\n") << QByteArray()
                                                 << QByteArray() << "{user}: [journal] on is true or false, not perhaps";
}

void TestJournalSettings::readsTheSetting()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, line2);
    QFETCH(QString, expected);
    SettingsFolders settings;
    CHECKED(settings.write(QStringLiteral("user"), user));
    CHECKED(settings.write(QStringLiteral("line"), line));
    CHECKED(settings.write(QStringLiteral("line2"), line2));
    // These must be named objects, since a temporary would put the old value back at once. They
    // are set before the read and restored on every way out of the test.
    const Setting home("XDG_CONFIG_HOME", settings.folder(QStringLiteral("user")));
    const Setting dirs("XDG_CONFIG_DIRS", settings.dirs());

    QString error;
    const std::optional<JournalSetting> setting = readJournalSetting(&error);
    const QString found = setting ? QStringList{setting->on ? QStringLiteral("true") : QStringLiteral("false"),
                                                setting->target, setting->file}
                                        .join(u'|')
                                  : error;
    const QString wanted = settings.named(expected);
    // A setting must match in full, but an error only has to start with the wanted text, so more
    // detail may follow it.
    QVERIFY2(setting ? found == wanted : found.startsWith(wanted), qPrintable(found));
}

void TestJournalSettings::readsBackTheChosenJournal_data()
{
    // Four journals, each with one press in a folder of its name: the
    // user's, the line's, one given on the command line and the default.
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // the journal read, or the error

    // In a settings file {journals} is filled in by write(); in the arguments named() does it,
    // just before the program starts.
    const QByteArray lineTarget = "[journal]\ntarget={journals}/line.sqlite\n";
    const QByteArray userTarget = "[journal]\ntarget={journals}/user.sqlite\n";
    const QStringList report{QStringLiteral("--report")};
    QTest::newRow("none set: the default") << QByteArray() << QByteArray() << report << "default";
    QTest::newRow("the line's") << QByteArray() << lineTarget << report << "line";
    QTest::newRow("the user's before the line's") << userTarget << lineTarget << report << "user";
    QTest::newRow("--journal before both")
        << userTarget << lineTarget << QStringList{QStringLiteral("--report"), QStringLiteral("--journal={journals}/given.sqlite")}
        << "given";
    // The URI holds a password so that the test can check that the message does not repeat it. The
    // leading "morvelt: " marks the row as one that must fail.
    QTest::newRow("a bad target, named with its file")
        << QByteArray() << QByteArray("[journal]\ntarget=\"postgresql://bench:secret@db/line?colour=red\"\n") << report
        << "morvelt: {line}: [journal] target: the PostgreSQL URI is of a bad form: it has a parameter that is not "
           "understood (colour)";
    // The same bad setting does no harm here: with --journal given, the program must succeed and
    // read that journal.
    QTest::newRow("a bad target, --journal before it")
        << QByteArray() << QByteArray("[journal]\ntarget=\"postgresql://bench:secret@db/line?colour=red\"\n")
        << QStringList{QStringLiteral("--report"), QStringLiteral("--journal={journals}/given.sqlite")} << "given";
}

void TestJournalSettings::readsBackTheChosenJournal()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    SettingsFolders settings;
    CHECKED(settings.write(QStringLiteral("user"), user));
    CHECKED(settings.write(QStringLiteral("line"), line));
    const QString journals = settings.root.filePath(QStringLiteral("journals"));
    // All the journals are there in every row, so a wrong choice shows up as another folder in the
    // report and not just as a file that is missing.
    for (const QString &name : {QStringLiteral("user"), QStringLiteral("line"), QStringLiteral("given")})
        CHECKED(writeJournal(journals + u'/' + name + QStringLiteral(".sqlite"), u'/' + name));
    // With XDG_DATA_HOME set to this folder, the default journal is morvelt/journal.sqlite below
    // it.
    const QString data = settings.root.filePath(QStringLiteral("data"));
    CHECKED(writeJournal(data + QStringLiteral("/morvelt/journal.sqlite"), QStringLiteral("/default")));

    QProcess morvelt;
    // The child starts from a copy of this process's environment with three variables replaced, so
    // nothing has to be restored afterwards.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.folder(QStringLiteral("user")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), settings.dirs());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    morvelt.setProcessEnvironment(environment);
    for (QString &argument : arguments)
        argument = settings.named(argument);
    morvelt.start(QStringLiteral(MORVELT_BINARY), arguments);
    // False after 30 seconds, and also when the program could not be started, so the exit code
    // below belongs to a real run.
    QVERIFY(morvelt.waitForFinished(30000));
    const QByteArray out = morvelt.readAllStandardOutput(), err = morvelt.readAllStandardError();
    if (expected.startsWith(QStringLiteral("morvelt: "))) {
        QCOMPARE(morvelt.exitCode(), 1);
        QVERIFY2(err.startsWith(settings.named(expected).toUtf8()) && !err.contains("secret"), err.constData());
    } else {
        QVERIFY2(morvelt.exitCode() == 0, err.constData());
        // The line end is part of the comparison: "/line" has to be the whole first line, not the
        // start of a longer name.
        QVERIFY2(out.startsWith(u'/' + expected.toUtf8() + '\n'), out.constData());
    }
}

QTEST_GUILESS_MAIN(TestJournalSettings)
#include "tst_journal_settings.moc"
