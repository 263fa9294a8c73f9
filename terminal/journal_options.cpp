/*
 * Carries the journal's part of the command line: it chooses the journal, describes the options
 * and answers on the terminal those that read or change the journal. readsJournal tells from the
 * raw arguments whether such an option is there. readJournal takes --journal and --series out by
 * hand, parses the rest, has chooseTask settle on one task, checks the values, and only then
 * chooses the target and runs the task. The tasks share one output buffer and one error text, so
 * all output is printed at one place at the end.
 */
#include "terminal/journal_options.h"

#include "journal/journal_settings.h"
#include "journal/spool.h"
#include "report/journal_reading.h"
#include "report/journal_report.h"
#include "report/line_page.h"
#include "report/release_admin.h"
#include "report/series_admin.h"
#include "report/terminal_text.h"
#include "report/workbook_export.h"
#include "terminal/command_line.h"
#include "terminal/standard_output.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace morvelt {

namespace {

// An option whose value may be left out, --NAME or --NAME=VALUE, taken out
// of the arguments up to a "--": how often it is given, and its last value.
std::pair<int, QString> takeOptionalValue(QStringList *arguments, const QString &option)
{
    const QString name = QStringLiteral("--") + option;
    int given = 0;
    QString value;
    // Starts past the program's name. After a removal the index stays, since the next argument has
    // moved into its place.
    for (qsizetype i = 1; i < arguments->size();) {
        const QString &argument = arguments->at(i);
        // The "--" itself stays in the list, so the parser still takes what follows it as
        // positional.
        if (argument == u"--")
            break;
        // Only the = form carries a value: in "--series A" the A stays behind as a positional
        // argument. Testing for the = also keeps a longer option that merely begins with this name
        // from being taken.
        if (argument == name || argument.startsWith(name + u'=')) {
            ++given;
            // For --journal=a.db the name has 9 characters and mid(10) gives a.db. For a bare
            // --journal that is past the end and gives an empty text, which also replaces the
            // value of an earlier one. `argument` refers into the list, so it is read before the
            // removal.
            value = argument.mid(name.size() + 1);
            arguments->removeAt(i);
        } else {
            ++i;
        }
    }
    return {given, value};
}

} // namespace

// The count shrinks to given or not, so --journal may be repeated and the last target holds.
// takeSeriesOption passes its count on, and chooseTask refuses a second --series.
JournalOption takeJournalOption(QStringList *arguments)
{
    const auto [given, target] = takeOptionalValue(arguments, QStringLiteral("journal"));
    return {given > 0, target};
}

// There are three results: true with a target, true without one where the settings keep no
// journal, and false with the reason in `error`. A caller must look at both the result and the
// target.
bool chooseJournal(const JournalOption &given, std::optional<JournalTarget> *target, QString *error)
{
    target->reset();
    // The command line comes first, and the settings are then not read at all: an unreadable one
    // cannot stop a run that names its journal.
    if (given.on) {
        *target = parseJournalTarget(given.target, error);
        return target->has_value();
    }
    const std::optional<JournalSetting> setting = readJournalSetting(error);
    if (!setting)
        return false;
    if (!setting->on)
        return true;
    *target = parseJournalTarget(setting->target, error);
    // The user typed no target here, so the message says which file and key it came from. Without
    // a file there is no name to put in front.
    if (!*target && !setting->file.isEmpty())
        *error = QStringLiteral("%1: [journal] target: %2").arg(setting->file, *error);
    return target->has_value();
}

SeriesOption takeSeriesOption(QStringList *arguments)
{
    const auto [given, name] = takeOptionalValue(arguments, QStringLiteral("series"));
    return {given, name};
}

namespace {

// What replaced the UTF-16 text for spreadsheets.
QString spreadsheetGone()
{
    return QStringLiteral("--spreadsheet is no longer written: use --xlsx FILE instead, a workbook that Excel and "
                          "LibreOffice Calc open as it is (morvelt --xlsx presses.xlsx)");
}

} // namespace

// An option with a value name after its description takes a value, also as the next word: --board
// 1204. --journal and --series are described without one, because readJournal takes both out
// before parsing. The help lists the options in the order of these calls.
void describeJournalOptions(QCommandLineParser &parser)
{
    parser.addOption({QStringLiteral("journal"),
                      QStringLiteral("Keep every press on record: --journal in %1, --journal=TARGET in that SQLite "
                                     "file or in the PostgreSQL database of a postgresql:// URI. Without it, "
                                     "the [journal] section of morvelt.conf decides.")
                          .arg(defaultJournalPath())});
    parser.addOption({QStringLiteral("report"),
                      QStringLiteral("Print the presses on record: a group per folder, firmware, bench and user, "
                                     "in the order of their first presses, with their times, outcomes and boards, "
                                     "and how many records wait in this PC's spool. With FOLDER, that folder's "
                                     "alone.")});
    parser.addOption({QStringLiteral("check"),
                      QStringLiteral("Check the whole SQLite journal, every page of it, as for one that was on a "
                                     "failing disk; says what is damaged. The report reads only what it needs.")});
    parser.addOption({QStringLiteral("since"),
                      QStringLiteral("With --report, only presses from then on (local time; a time that the "
                                     "clocks repeat with its offset after it, as 02:30+01:00)."),
                      QStringLiteral("YYYY-MM-DD[THH:MM[:SS]]")});
    parser.addOption({QStringLiteral("until"),
                      QStringLiteral("With --report, only presses up to the end of that day, minute or second "
                                     "(local time, as for --since)."),
                      QStringLiteral("YYYY-MM-DD[THH:MM[:SS]]")});
    parser.addOption({QStringLiteral("csv"),
                      QStringLiteral("With --report, one row a press, for scripts: RFC 4180, UTF-8, commas, times "
                                     "in UTC (ISO 8601).")});
    // Kept known to the parser, so that chooseTask can answer with what to use instead; otherwise
    // the parser would stop at an unknown option.
    parser.addOption({QStringLiteral("spreadsheet"), spreadsheetGone()});
    parser.addOption({QStringLiteral("xlsx"),
                      QStringLiteral("Write the presses (as --report takes them) into a workbook for Excel and "
                                     "LibreOffice Calc: sheets of the presses, the boards, the days and the causes."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("html"),
                      QStringLiteral("Write a page of the line (as --report takes its presses) that any browser "
                                     "shows offline: yields per hour and bench, causes, attempts, times, the boards "
                                     "never «Готово»."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("target"), QStringLiteral("With --html, the target yield line, in per cent."),
                      QStringLiteral("PERCENT")});
    parser.addOption({QStringLiteral("transcript"),
                      QStringLiteral("Print the transcript of one press, exactly as it was shown: a unique start "
                                     "of its id, or its board number or label. Where that fits several presses, "
                                     "they are listed, and none is printed."),
                      QStringLiteral("ID-OR-BOARD")});
    parser.addOption({QStringLiteral("board"),
                      QStringLiteral("Print every press that carried this board number or label: time, series, "
                                     "bench, firmware, outcome, press id."),
                      QStringLiteral("NUMBER-OR-LABEL")});
    // Taken out before the parser sees it (takeSeriesOption): here for the
    // help alone.
    parser.addOption({QStringLiteral("series"),
                      QStringLiteral("--series lists the series of board numbers; --series=NAME shows that one with "
                                     "its blocks. With --board or --transcript, --series=NAME keeps to that series' "
                                     "numbers.")});
    parser.addOption({QStringLiteral("new-series"),
                      QStringLiteral("Make a series of board numbers, with --from, --to and --block; needs a role "
                                     "that may add to board_series."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("from"), QStringLiteral("With --new-series, its first number."),
                      QStringLiteral("FIRST")});
    parser.addOption({QStringLiteral("to"), QStringLiteral("With --new-series, its last number."),
                      QStringLiteral("LAST")});
    parser.addOption({QStringLiteral("block"),
                      QStringLiteral("With --new-series, how many numbers a bench takes at a time (%1 if not given).")
                          .arg(DefaultBlockSize),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("failed"),
                      QStringLiteral("With --new-series or --series=NAME, the number of a press not «Готово»: retry "
                                     "gives it again to the next press of the same bench, spend (the default) uses "
                                     "it up."),
                      QStringLiteral("retry|spend")});
    parser.addOption({QStringLiteral("release"),
                      QStringLiteral("Release the firmware of a folder: its launch file's command line and the "
                                     "SHA-256 of every file it takes. Its benches then press only while what they "
                                     "would run matches it; prints the release's fingerprint."),
                      QStringLiteral("FOLDER")});
    parser.addOption({QStringLiteral("order"),
                      QStringLiteral("With --release, the order that the release is for, with --quantity."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("quantity"),
                      QStringLiteral("With --release and --order, how many good boards the order needs."),
                      QStringLiteral("N")});
    parser.addOption({QStringLiteral("releases"),
                      QStringLiteral("List the releases, open and closed: folder, fingerprint, files, order and "
                                     "its progress.")});
    parser.addOption({QStringLiteral("close-release"),
                      QStringLiteral("Close the open release of that fingerprint or id: its folder's presses are "
                                     "refused until it is released again."),
                      QStringLiteral("FINGERPRINT-OR-ID")});
}

// Only tells that such an option is there, not that the arguments fit together, which readJournal
// finds out. A new option for the terminal belongs in this list, in describeJournalOptions and in
// the list of chooseTask that refuses repeats.
bool readsJournal(int argc, char **argv)
{
    // Every option of reading back, and of the series: none of them is for
    // a window, so that one given alone is answered (or refused) on the
    // terminal.
    static const char *const names[] = {"report", "check", "transcript", "board", "series", "new-series", "since",
                                        "until",  "csv",   "spreadsheet", "from", "to",     "block",
                                        "xlsx",   "html",  "target", "release", "releases", "close-release",
                                        "order",  "quantity", "failed"};
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (std::strcmp(argument, "--") == 0)
            return false;
        if (std::strncmp(argument, "--", 2) != 0)
            continue;
        for (const char *name : names) {
            const size_t length = std::strlen(name);
            // The character after the name decides: --releases agrees with "release" for 7
            // characters but goes on with an s, so only "releases" matches it, while
            // --since=2024-05-01 matches at the =. Since the comparison comes first, the index is
            // never past the argument's closing zero.
            if (std::strncmp(argument + 2, name, length) == 0
                && (argument[2 + length] == '\0' || argument[2 + length] == '='))
                return true;
        }
    }
    return false;
}

namespace {

// The folder that the report is narrowed to, as the journal names it: an
// existing one as the bench saw it (symbolic links resolved, as the bench's
// current folder), any other as an absolute path.
std::optional<QString> reportFolder(const QString &given, QString *error)
{
    const QFileInfo info(given);
    if (info.exists() && !info.isDir()) {
        *error = QStringLiteral("%1 is not a folder: --report takes the folder of the launch file").arg(given);
        return std::nullopt;
    }
    // canonicalFilePath() is empty for a path that does not exist, so a folder that is gone takes
    // the other way and can still be looked up in the journal: b/../a, given in /work, becomes
    // /work/a.
    if (info.exists())
        return info.canonicalFilePath();
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

namespace {

// What the arguments ask for: one thing at a time.
enum class Task { Report, Check, Transcript, Board, ListSeries, NewSeries, SeriesRule, Release, ListReleases,
                  CloseRelease };

QString option(const char *name)
{
    return QString::fromLatin1(name);
}

// The task that the arguments ask for, or why they cannot be taken as
// given: each option once, and each with its own.
std::optional<Task> chooseTask(const QCommandLineParser &parser, const SeriesOption &series, QString *error)
{
    const auto set = [&](const char *name) { return parser.isSet(option(name)); };
    // Sets the error and gives the empty result, so that each check below refuses in one
    // statement. The checks run in order and the first that fails is the one reported.
    const auto refuse = [&](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    // Options with a value are counted by their values. One without has none, so its name is
    // counted in optionNames(), which holds it once for each time it was given: --csv --csv has 0
    // values and a count of 2.
    for (const char *name : {"report", "check", "transcript", "board", "new-series", "since", "until", "csv",
                             "spreadsheet", "from", "to", "block", "xlsx", "html", "target", "release",
                             "releases", "close-release", "order", "quantity", "failed"})
        if (parser.values(option(name)).size() > 1
            || (parser.values(option(name)).isEmpty() && parser.optionNames().count(option(name)) > 1))
            return refuse(QStringLiteral("--%1 is given more than once").arg(option(name)));
    if (series.given > 1)
        return refuse(QStringLiteral("--series is given more than once"));
    // Comes before the checks of what goes with what, so that the user hears of the replacement
    // first, whatever else was given.
    if (set("spreadsheet"))
        return refuse(spreadsheetGone());
    // A workbook or a page is a report of its own.
    const bool report = set("report") || set("xlsx") || set("html"), check = set("check"),
               transcript = set("transcript"), board = set("board"),
               newSeries = set("new-series"), release = set("release"), releases = set("releases"),
               closeRelease = set("close-release");
    // Beside --transcript or --board, --series only narrows the search. Otherwise it is a task of
    // its own and counts in the sum below.
    const bool listing = series.given > 0 && !transcript && !board;
    for (const char *name : {"since", "until", "csv"})
        if (set(name) && !report)
            return refuse(QStringLiteral("--%1 goes with --report").arg(option(name)));
    for (const char *name : {"from", "to", "block"})
        if (set(name) && !newSeries)
            return refuse(QStringLiteral("--%1 goes with --new-series").arg(option(name)));
    // With --new-series the rule is part of the series made; otherwise it needs --series=NAME as
    // the task. Beside --board, `listing` is false, so --failed is refused there even with a
    // series named.
    if (set("failed") && !newSeries && !(listing && !series.name.isEmpty()))
        return refuse(listing ? QStringLiteral("--failed changes one series: --series=NAME --failed=retry|spend")
                              : QStringLiteral("--failed goes with --new-series or --series=NAME"));
    for (const char *name : {"order", "quantity"})
        if (set(name) && !release)
            return refuse(QStringLiteral("--%1 goes with --release").arg(option(name)));
    // The parser accepts an empty value, as in --release=, so it is caught here.
    if ((release && parser.value(option("release")).isEmpty())
        || (closeRelease && parser.value(option("close-release")).isEmpty()))
        return refuse(QStringLiteral("--%1 needs a value").arg(release ? option("release") : option("close-release")));
    if (series.given > 0 && (transcript || board) && series.name.isEmpty())
        return refuse(QStringLiteral("--series goes with a name here: --series=NAME"));
    // These three have messages of their own. Other tasks given with --series, such as --release,
    // are caught by the sum below.
    if (series.given > 0 && (report || newSeries || check))
        return refuse(report  ? QStringLiteral("--report takes no --series")
                      : check ? QStringLiteral("--check takes no --series")
                             : QStringLiteral("--new-series=NAME names the series; --series is not needed"));
    // Each task counts 1: --report --check makes 2, --target alone makes 0, and both are refused.
    // --report --html makes 1, as `report` stands for either. The test inside tells too many from
    // none and picks the message.
    if (int(report) + int(check) + int(transcript) + int(board) + int(newSeries) + int(listing) + int(release)
            + int(releases) + int(closeRelease)
        != 1)
        return refuse(report || check || transcript || board || newSeries || listing || release || releases
                              || closeRelease
                          ? QStringLiteral("give one of --report, --transcript, --board, --series, --new-series, "
                                           "--release, --releases, --close-release and --check at a time; see --help")
                          : QStringLiteral("--since, --until and --csv go with --report, --from, --to "
                                           "and --block with --new-series; see --help"));
    if (set("target") && !set("html"))
        return refuse(QStringLiteral("--target goes with --html"));
    // All three count as the one report above, so the sum lets --csv --html through and this check
    // has to stop it.
    if (int(set("csv")) + int(set("xlsx")) + int(set("html")) > 1)
        return refuse(QStringLiteral("give one of --csv, --xlsx and --html at a time"));
    const QStringList positional = parser.positionalArguments();
    // A name after a space, as in "--series A", was left behind by takeOptionalValue and shows up
    // here, hence the hint about the =.
    if (!positional.isEmpty() && !report)
        return refuse(listing ? QStringLiteral("write --series=NAME, with =, for one series")
                              : QStringLiteral("%1: a folder goes with --report alone").arg(positional.first()));
    if (positional.size() > 1)
        return refuse(QStringLiteral("--report takes one folder at most, not %1").arg(positional.join(QStringLiteral(", "))));
    if ((transcript && parser.value(option("transcript")).isEmpty()) || (board && parser.value(option("board")).isEmpty()))
        return refuse(QStringLiteral("--%1 needs a value").arg(transcript ? option("transcript") : option("board")));
    // NewSeries must be tested before --failed, which it may carry. After that, the checks above
    // leave --failed only with --series=NAME, so it means SeriesRule. Exactly one task is set by
    // now, and the last branch is the listing.
    return report ? Task::Report
        : check      ? Task::Check
        : transcript ? Task::Transcript
        : board      ? Task::Board
        : newSeries  ? Task::NewSeries
        : set("failed") ? Task::SeriesRule
        : release    ? Task::Release
        : releases   ? Task::ListReleases
        : closeRelease ? Task::CloseRelease
                     : Task::ListSeries;
}

// The report that the arguments ask for: its bounds, folder and form.
bool readReportRequest(const QCommandLineParser &parser, ReportRequest *request, QString *error)
{
    for (const char *name : {"since", "until"}) {
        if (!parser.isSet(option(name)))
            continue;
        // The u of "until" marks the value as the upper bound, and the same test below picks the
        // field to fill. The description of --until promises the end of the day, minute or second
        // named, so the two bounds cannot be parsed alike.
        const std::optional<qint64> moment = parseReportTime(parser.value(option(name)), name[0] == 'u', error);
        if (!moment) {
            *error = QStringLiteral("--%1: %2").arg(option(name), *error);
            return false;
        }
        (name[0] == 'u' ? request->untilMs : request->fromMs) = moment;
    }
    // Equal bounds are refused like reversed ones. With one bound or none there is nothing to
    // compare.
    if (request->fromMs && request->untilMs && *request->fromMs >= *request->untilMs) {
        *error = QStringLiteral("--since=%1 is not before --until=%2")
                     .arg(parser.value(option("since")), parser.value(option("until")));
        return false;
    }
    if (const QStringList positional = parser.positionalArguments(); !positional.isEmpty()) {
        const std::optional<QString> folder = reportFolder(positional.first(), error);
        if (!folder)
            return false;
        request->folder = *folder;
    }
    // --xlsx and --html leave the form at Text; report() finds them through the parser.
    request->form = parser.isSet(option("csv")) ? ReportRequest::Form::Csv : ReportRequest::Form::Text;
    for (const char *name : {"xlsx", "html"})
        if (parser.isSet(option(name)) && parser.value(option(name)).isEmpty()) {
            *error = QStringLiteral("--%1 needs the name of the file to write").arg(option(name));
            return false;
        }
    // Parsed here for its error alone, so that a bad percentage is refused before a journal is
    // opened. report() parses it again for the number.
    return !parser.isSet(option("target")) || parseTargetPercent(parser.value(option("target")), error);
}

// The report, with a word on stderr of what this PC's spool still holds
// where the rows are for a script.
bool report(const JournalTarget &target, ReportRequest request, const QCommandLineParser &parser, QByteArray *out,
            QString *error)
{
    // The spool goes with the target, so its path is filled in here, in this function's own copy
    // of the request.
    request.spoolPath = Spool::pathFor(target);
    QString summary;
    if (parser.isSet(option("xlsx")) || parser.isSet(option("html"))) {
        std::optional<double> targetPercent;
        // The assignment is part of the test: without --target the value stays empty and goes to
        // writeLinePage so, while one that cannot be parsed ends the report.
        if (parser.isSet(option("target")) && !(targetPercent = parseTargetPercent(parser.value(option("target")), error)))
            return false;
        // chooseTask has refused the two together, so neither can hide the other here.
        const QString file = parser.value(option(parser.isSet(option("xlsx")) ? "xlsx" : "html"));
        if (!(parser.isSet(option("xlsx")) ? writeWorkbook(target, request, file, &summary, error)
                                           : writeLinePage(target, request, targetPercent, file, &summary, error)))
            return false;
        *out = QStringLiteral("%1 written: %2.\n").arg(file, summary).toUtf8();
    } else if (!journalReport(target, request, out, error)) {
        return false;
    }
    // A plain text report has the form Text and no summary, and is left out, as it gives the
    // spool's count itself by the description of --report. A workbook also has the form Text, but
    // its summary lets it in. The note goes to stderr, so that it never lands among rows a script
    // reads.
    if (request.form != ReportRequest::Form::Text || !summary.isEmpty()) {
        QString why;
        const int waiting = spoolWaiting(request.spoolPath, &why);
        if (waiting > 0)
            std::fprintf(stderr, "morvelt: %d records of this PC are still only in its spool, not yet in the "
                                 "journal, nor in these rows\n", waiting);
    }
    return true;
}

// The sentence is made from the values asked for, and only once createSeries has succeeded.
bool makeSeries(const JournalTarget &target, const NewSeries &made, QByteArray *out, QString *error)
{
    if (!createSeries(target, made, QDateTime::currentMSecsSinceEpoch(), error))
        return false;
    *out = QStringLiteral("Series %1 made: %2 to %3, in blocks of %4, the number of a press not «Готово» %5, in %6.\n")
               .arg(made.name)
               .arg(made.first)
               .arg(made.last)
               .arg(made.blockSize)
               .arg(made.retry ? QStringLiteral("given again to the next press of its bench")
                               : QStringLiteral("spent"))
               .arg(target.display())
               .toUtf8();
    return true;
}

} // namespace

// Returns the exit code of the process. Whatever is refused or fails ends in one message on stderr
// and EXIT_FAILURE, with nothing written to stdout.
int readJournal(const QStringList &given)
{
    QStringList arguments = given;
    // Both must be out before the parser runs: they are described without a value, and it would
    // stop at the = of --journal=TARGET.
    const JournalOption journal = takeJournalOption(&arguments);
    const SeriesOption series = takeSeriesOption(&arguments);
    QCommandLineParser parser;
    describeArguments(parser);
    // Ends the program itself on --help, --version or an option it does not know, so the code
    // below deals with known options only.
    parser.process(arguments);
    const auto refuse = [](const QString &why) {
        std::fprintf(stderr, "morvelt: %s\n", qPrintable(why));
        return EXIT_FAILURE;
    };
    const auto value = [&](const char *name) { return parser.value(option(name)); };

    // Everything said is checked before the journal is opened.
    QString error;
    const std::optional<Task> task = chooseTask(parser, series, &error);
    if (!task)
        return refuse(error);
    ReportRequest request;
    if (*task == Task::Report && !readReportRequest(parser, &request, &error))
        return refuse(error);
    std::optional<NewSeries> made;
    if (*task == Task::NewSeries) {
        const auto given = [&](const char *name) { return parser.isSet(option(name)) ? value(name) : QString(); };
        made = parseNewSeries(value("new-series"), given("from"), given("to"), given("block"), &error);
        if (!made)
            return refuse(error);
    }
    std::optional<bool> retry;
    // chooseTask lets --failed through for two tasks: NewSeries takes the rule into `made`,
    // SeriesRule uses `retry` itself. So `retry` holds a value whenever the SeriesRule case runs;
    // `made` likewise holds one for NewSeries.
    if (parser.isSet(option("failed"))) {
        retry = parseFailedRule(value("failed"), &error);
        if (!retry)
            return refuse(error);
        if (made)
            made->retry = *retry;
    }

    std::optional<JournalTarget> target;
    // Success may still leave `target` empty, where the settings keep no journal.
    if (!chooseJournal(journal, &target, &error))
        return refuse(error);
    // Where none is chosen, the default one is read.
    if (!target)
        target = parseJournalTarget(QString(), &error);
    if (!target)
        return refuse(error);
    QByteArray out;
    bool done = false;
    // Each case sets `done` and leaves either its output in `out` or its reason in `error`. A case
    // without a break would run the next task on the same journal, and some of these change it.
    switch (*task) {
    case Task::Report:
        done = report(*target, request, parser, &out, &error);
        break;
    case Task::Check: {
        QString summary;
        done = checkJournal(*target, &summary, &error);
        out = summary.toUtf8();
        break;
    }
    case Task::Transcript:
        done = journalTranscript(*target, value("transcript"), series.name, &out, &error);
        break;
    case Task::Board:
        done = journalBoard(*target, value("board"), series.name, &out, &error);
        break;
    case Task::ListSeries:
        done = listSeries(*target, series.name, &out, &error);
        break;
    case Task::NewSeries:
        done = makeSeries(*target, *made, &out, &error);
        break;
    case Task::SeriesRule:
        done = setSeriesRule(*target, series.name, *retry, &error);
        // setSeriesRule gives no text of its own, so the confirmation is made here, after it has
        // succeeded.
        if (done)
            out = seriesRuleSetText(series.name, *retry).toUtf8();
        break;
    case Task::Release: {
        // Whether --order and --quantity were given goes along apart from their texts, because
        // value() is empty both for an option left out and for --order= with nothing after it.
        const ReleaseRequest asked{value("release"), value("order"), value("quantity"), parser.isSet(option("order")),
                                   parser.isSet(option("quantity"))};
        done = releaseFolder(*target, asked, QDateTime::currentMSecsSinceEpoch(), &out, &error);
        break;
    }
    case Task::ListReleases:
        done = listReleases(*target, &out, &error);
        break;
    case Task::CloseRelease:
        done = closeReleaseOf(*target, value("close-release"), QDateTime::currentMSecsSinceEpoch(), &out, &error);
        break;
    }
    // What a failed task had already put into `out` is dropped, so a script does not take part of
    // an answer for the whole.
    if (!done)
        return refuse(error);
    // Only a terminal acts on control characters. A file or a pipe gets the bytes unchanged, which
    // keeps a saved transcript exactly as it was recorded.
    if (standardOutputIsTerminal())
        out = terminalText(QString::fromUtf8(out)).toUtf8();
    // Written by its size and not as a C string, which would end at the first zero byte of a
    // transcript.
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Output may still sit in the buffer, so it is flushed here, where an error such as a full
    // disk can still change the exit code.
    return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace morvelt
