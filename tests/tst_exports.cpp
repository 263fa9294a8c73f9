// The workbook and the page of the line, written by the real morvelt from
// journals that the journal's own code filled, in SQLite and PostgreSQL:
// the workbook read back cell by cell (openpyxl), the page in headless
// Chromium, its figures and its pixels.
#include "journal_records.h"
#include "report/journal_report.h"
#include "test_support.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ctime>
#include <unistd.h>

using namespace morvelt;
using namespace journal_records;

namespace {

struct Run
{
    // Stays -1 when the program did not start, ran out of time or crashed. Exit codes on Unix run
    // from 0 to 255, so a check for 0 or 1 cannot mistake such a run for an ordinary end.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

Run runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, arguments);
    Run run;
    // Also false when the program could not be started. The second wait collects the killed
    // process before the QProcess is destroyed; the Run goes back with status -1 and no output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The real morvelt, with no settings file of the machine's.
Run runMorvelt(const QStringList &arguments)
{
    // One empty folder serves all calls and lasts until the test program exits. The variables are
    // set in this process and inherited by what it starts, so the Python and Chromium runs that
    // follow get them too.
    static QTemporaryDir noSettings;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(noSettings.path()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(noSettings.path()));
    return runProgram(QStringLiteral(MORVELT_BINARY), arguments);
}

// Takes the record by value and returns the changed copy, so calls can be nested around press().
// The end is counted from the record's own start: 700 gives an end 700 ms after it.
PressRecord timed(PressRecord record, qint64 durationMs)
{
    record.endedMs = record.startedMs + durationMs;
    return record;
}

// Replaces the messages by a single error, whose text the exports then show as the outcome and as
// the cause. The exit code becomes 1, while start and end stay as they were.
PressRecord failed(PressRecord record, const QString &message)
{
    record.messages = {{QStringLiteral("error"), message}};
    record.exitCode = 1;
    return record;
}

// These texts are both written into the journal and expected back from the exports, so the two
// sides cannot drift apart.
const QString Verify = QStringLiteral("Ошибка верификации.");
const QString NoProgrammer = QStringLiteral("Программатор USBasp не обнаружен.");
const QString NoSeries = QStringLiteral("В журнале нет серии номеров «LN3».");
// A folder's name that would end the page's script and begin markup of its
// own, were it written into the page as it is.
const QString NoLaunchFile = QStringLiteral("Нет файла avrdude.conf в папке /srv/</script><b>x</b>.");

// A morning of two benches (seconds after 08:00 local time): boards that
// pass at once, pass on a second attempt, never pass; a board labelled by
// digits alone; a press without a board number; two refusals, one of them
// with a number spent on it.
QList<PressRecord> lineRecords()
{
    // The records are listed bench by bench and not by time: 1004, pressed at 600 s, comes after
    // 1003 at 3900 s. The exports have to sort them by their start.
    const QString folder = QStringLiteral("/srv/firmware/atmega8");
    const QString one = QStringLiteral("bench-1"), two = QStringLiteral("стенд-2");
    const QString ln2 = QStringLiteral("LN2");
    // Label and title are chosen to look like something else in a spreadsheet: "001066" would lose
    // its zeros as a number, and "=1+2" would be computed as a formula.
    PressRecord digits = timed(press(4800, folder, two, 2, {QStringLiteral("S"), 1066, QStringLiteral("001066")}), 7000);
    digits.title = QStringLiteral("=1+2");
    digits.id = QStringLiteral("00001066-0000-4000-8000-000000000000");
    // A refusal has no messages, no firmware and no run end, just launchFileError. The exports
    // count such a record apart from the presses that ran something.
    PressRecord refused = press(5400, folder, one, 1);
    refused.messages = {};
    refused.firmware = {};
    refused.runEnd.clear();
    refused.launchFileError = NoLaunchFile;
    // The refusal that took a number: LN3 with 7 is in the journal, yet must not appear among the
    // boards, as nothing was run for it.
    PressRecord spent = press(5500, folder, one, 1, board(QStringLiteral("LN3"), 7));
    spent.messages = {};
    spent.firmware = {};
    spent.runEnd.clear();
    spent.launchFileError = NoSeries;
    return {
        timed(press(10, folder, one, 1, board(ln2, 1001)), 700),
        failed(press(20, folder, one, 1, board(ln2, 1002)), Verify),
        timed(press(1800, folder, one, 1, board(ln2, 1002)), 900),
        failed(press(2400, folder, one, 1, board(ln2, 1003)), Verify),
        failed(press(3900, folder, one, 1, board(ln2, 1003)), Verify),
        timed(press(600, folder, two, 2, board(ln2, 1004)), 5000),
        failed(press(4200, folder, two, 2, board(ln2, 1005)), NoProgrammer),
        digits,
        timed(press(5000, folder, one, 1), 1100),
        refused,
        spent,
    };
}

QString local(int second)
{
    // Uses the zone set in initTestCase(). For example, 5400 gives "2026-12-01 09:30:00.000", the
    // form in which the workbook's times are read back.
    return QDateTime(QDate(2026, 12, 1), QTime(8, 0)).addSecs(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// A journal of the line's morning, in the back end given.
QString lineJournal(const QString &backend, const QString &folder)
{
    const QString where = freshJournal(backend, folder);
    writeRecords(where, lineRecords());
    return where;
}

// &amp; is replaced last. Otherwise "&amp;lt;", which stands for the text "&lt;", would first
// become "&lt;" and then "<", one step too far.
QString xmlText(QString text)
{
    return text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&nbsp;"), QStringLiteral("\u00a0"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
}

// Headless Chromium with a profile of its own, no network of its own
// asking; as root, without its sandbox, which root cannot have.
QStringList chromiumLine(const QString &profile)
{
    // Logging to stderr is what lets the callers find console messages of the page. The virtual
    // time budget runs the page's timers forward by up to 10 s before the result is taken, and the
    // window size with hidden scroll bars fixes the area of the screenshot. The list is returned
    // by value, and callers append the action and the address.
    QStringList line{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                     QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                     QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile,
                     QStringLiteral("--enable-logging=stderr"), QStringLiteral("--v=0"),
                     QStringLiteral("--virtual-time-budget=10000"), QStringLiteral("--hide-scrollbars"),
                     QStringLiteral("--window-size=1400,2600")};
    if (::geteuid() == 0)
        line << QStringLiteral("--no-sandbox");
    return line;
}

// What a chart drew, as lines: each series by its name and values.
QStringList chartLines(const QJsonObject &chart)
{
    // Gives one line for the labels and one for each dataset, such as "labels: 1, 2" followed by
    // the series' name with "4, 2". A null, where a series has no value for a label, becomes "-",
    // so a gap cannot pass for a zero.
    QStringList lines;
    QStringList labels;
    for (const QJsonValue &label : chart.value(QStringLiteral("labels")).toArray())
        labels << label.toString();
    lines << QStringLiteral("labels: ") + labels.join(QStringLiteral(", "));
    for (const QJsonValue &dataset : chart.value(QStringLiteral("datasets")).toArray()) {
        QStringList values;
        for (const QJsonValue &value : dataset[QStringLiteral("data")].toArray())
            values << (value.isNull() ? QStringLiteral("-") : QString::number(value.toDouble()));
        lines << dataset[QStringLiteral("label")].toString() + QStringLiteral(": ") + values.join(QStringLiteral(", "));
    }
    return lines;
}

// The page as headless Chromium shows it, its DOM once its scripts ran;
// with no error of the page's, nor any message to its console.
void showPage(const QString &page, const QString &profile, QString *html)
{
    // The 120 s limit is real time for the whole browser run, apart from the virtual time given to
    // the page. With --dump-dom the DOM arrives on standard output, and the page's messages go to
    // stderr.
    const Run dom = runProgram(QStringLiteral("chromium"),
                               chromiumLine(profile) << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(page).toString(),
                               120000);
    QVERIFY2(dom.status == 0, dom.err.constData());
    QVERIFY2(!dom.err.contains(":CONSOLE"), dom.err.constData());
    *html = QString::fromUtf8(dom.out);
    // The element must be present and empty: a page without it fails here just as one that put an
    // error into it.
    QVERIFY2(html->contains(QStringLiteral("<div id=\"errors\"></div>")), qPrintable(html->left(2000)));
    QVERIFY(html->contains(QStringLiteral("<html lang=\"ru\">")));
}

// What the page's charts drew, as it wrote it down.
void readCharts(const QString &html, QJsonObject *charts)
{
    // The pattern fits the DOM as Chromium writes it out, where the bare attribute appears as
    // hidden="". A "<" inside the text is escaped there, so [^<]* reaches the closing tag, and
    // xmlText() restores the JSON before it is parsed.
    static const QRegularExpression drawnElement(QStringLiteral("<pre id=\"drawn\" hidden=\"\">([^<]*)</pre>"));
    const QRegularExpressionMatch found = drawnElement.match(html);
    QVERIFY2(found.hasMatch(), qPrintable(html.right(3000)));
    *charts = QJsonDocument::fromJson(xmlText(found.captured(1)).toUtf8()).object();
}

} // namespace

class TestExports : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writesAWorkbook_data();
    void writesAWorkbook();
    void drawsThePage_data();
    void drawsThePage();
    void refusesWhatIsWrong_data();
    void refusesWhatIsWrong();
    void helpSaysWhatReplacedTheSpreadsheet();
    void writesNothingFromADamagedJournal_data();
    void writesNothingFromADamagedJournal();
    void countsLocalHoursAcrossTheClockChange_data();
    void countsLocalHoursAcrossTheClockChange();
    void readsAnOlderJournal_data();
    void readsAnOlderJournal();
};

// Runs ahead of the tests, so the times put into the journals and those expected from the exports
// are reckoned in one zone. tzset() makes the C library of this process take up the new value.
void TestExports::initTestCase()
{
    // Local time with summer time, here and in the morvelt it starts.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
}

// Both back ends share one list of expected cells, so a difference between their queries shows as
// a failure of one row.
void TestExports::writesAWorkbook_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

// Fills a journal, lets morvelt export it and has a Python script turn the workbook into JSON. The
// layout of the sheets is checked first; the single cells are then looked up in the same JSON.
void TestExports::writesAWorkbook()
{
    QFETCH(QString, backend);
    ScratchFolder scratch;
    const QString where = lineJournal(backend, scratch.path());
    CHECKED();
    const QString file = scratch.file(QStringLiteral("line.xlsx"));
    const Run run = runMorvelt({QStringLiteral("--xlsx=") + file, QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 0, run.err.constData());
    // The 11 presses include both refusals. The 6 numbers are 1001 to 1005 and 1066; the number
    // spent on a refusal and the press without a number are not among them.
    QCOMPARE(run.out, (file + QStringLiteral(" written: 11 presses, 6 board numbers.\n")).toUtf8());
    const Run read = runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MORVELT_TESTS_DIR "/read_workbook.py"), file});
    QVERIFY2(read.status == 0, read.err.constData());
    // The script's JSON holds the sheet names in "order" and, under "sheets", the rows, frozen
    // cell, filter and column widths of each. A cell is a pair of type and value, which is why [1]
    // below fetches the text.
    const QJsonObject book = QJsonDocument::fromJson(read.out).object();
    QCOMPARE(book[QStringLiteral("order")].toArray(),
             QJsonArray({QStringLiteral("presses"), QStringLiteral("boards"), QStringLiteral("days"),
                         QStringLiteral("causes")}));

    // Each sheet: its header in view, filters over its rows, no column
    // narrower than its name.
    const QJsonObject sheets = book[QStringLiteral("sheets")].toObject();
    // The counts include the header row: 11 presses, 6 boards, 3 groups of day, bench and
    // firmware, and 4 causes.
    const QList<std::pair<QString, int>> rowCounts{
        {QStringLiteral("presses"), 12}, {QStringLiteral("boards"), 7}, {QStringLiteral("days"), 4},
        {QStringLiteral("causes"), 5}};
    for (const auto &[name, rows] : rowCounts) {
        const QJsonObject sheet = sheets[name].toObject();
        const QJsonArray cells = sheet[QStringLiteral("rows")].toArray();
        QCOMPARE(cells.size(), rows);
        // Freezing at A2 keeps row 1, the header, in view while the rows below it scroll.
        QCOMPARE(sheet[QStringLiteral("frozen")].toString(), QStringLiteral("A2"));
        // A column's letter is reckoned from "A", which holds for sheets of up to 26 columns. A
        // sheet of 7 columns and 7 rows would need the filter "A1:G7".
        const QChar last = QChar(char16_t(u'A' + cells.first().toArray().size() - 1));
        QCOMPARE(sheet[QStringLiteral("filter")].toString(), QStringLiteral("A1:%1%2").arg(last).arg(rows));
        const QJsonObject widths = sheet[QStringLiteral("widths")].toObject();
        for (qsizetype column = 0; column < cells.first().toArray().size(); ++column) {
            const QString header = cells.first().toArray()[column].toArray()[1].toString();
            QVERIFY2(widths[QString(QChar(char16_t(u'A' + column)))].toDouble() >= header.size(), qPrintable(name + u' ' + header));
        }
    }
    // The sheet of presses must have the columns of the CSV export, in the same order.
    QStringList header;
    for (const QJsonValue &cell : sheets[QStringLiteral("presses")][QStringLiteral("rows")][0].toArray())
        header << cell[1].toString();
    QCOMPARE(header, journalCsvColumns());

    // Cells by sheet, row (0: the header) and column name: type and value.
    struct Cell
    {
        const char *sheet;
        int row;
        const char *column, *type;
        QString value;
    };
    // 64 hexadecimal digits, the length of a SHA-256 digest; the text must stay whole in its cell.
    const QString sha = QStringLiteral("ab").repeated(32);
    // The figures of bench-1 in days row 2 come from six presses: 1001 once, 1002 and 1003 twice
    // each, and one without a number, which counts as a board of its own. Of these 4 boards 1001
    // and the unnumbered one pass at once, 2 / 4 = 0.5; 1002 passes later, 3 / 4 = 0.75. In causes
    // the shares are taken within each kind: 3 of 4 failures give 0.75, and 1 of 2 refusals gives
    // 0.5.
    const QList<Cell> expected{
        // The presses in the order pressed: 1001, 1002, 1004 (600 s), ...
        {"presses", 1, "started", "time", local(10)},
        {"presses", 1, "ended", "time", QDateTime(QDate(2026, 12, 1), QTime(8, 0, 10, 700)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))},
        {"presses", 1, "duration_ms", "number", QStringLiteral("700")},
        {"presses", 1, "title", "text", QStringLiteral("Стенд")},
        {"presses", 1, "firmware_sha256", "text", sha},
        {"presses", 1, "bench", "number", QStringLiteral("1")},
        {"presses", 1, "board_number", "number", QStringLiteral("1001")},
        {"presses", 1, "board_label", "text", QStringLiteral("LN2-001001")},
        {"presses", 2, "outcome", "text", Verify},
        {"presses", 2, "exit_code", "number", QStringLiteral("1")},
        {"presses", 3, "host", "text", QStringLiteral("стенд-2")},
        // The board of digits alone, its id of digits first, its title a
        // formula's text: all text.
        {"presses", 8, "id", "text", QStringLiteral("00001066-0000-4000-8000-000000000000")},
        {"presses", 8, "title", "text", QStringLiteral("=1+2")},
        {"presses", 8, "board_label", "text", QStringLiteral("001066")},
        {"presses", 8, "board_number", "number", QStringLiteral("1066")},
        {"presses", 8, "board_series", "text", QStringLiteral("S")},
        // A press without a board: its number's cells empty.
        {"presses", 9, "board_number", "empty", QString()},
        {"presses", 9, "board_label", "empty", QString()},
        // The refusal: nothing ran.
        {"presses", 10, "run_end", "empty", QString()},
        {"presses", 10, "started", "time", local(5400)},
        // One row a board number, the refusal's spent number not among
        // them.
        {"boards", 1, "board_label", "text", QStringLiteral("LN2-001001")},
        {"boards", 2, "board_number", "number", QStringLiteral("1002")},
        {"boards", 2, "first_attempt", "time", local(20)},
        {"boards", 2, "last_attempt", "time", local(1800)},
        {"boards", 2, "attempts", "number", QStringLiteral("2")},
        {"boards", 2, "last_outcome", "text", QStringLiteral("Готово")},
        {"boards", 3, "last_outcome", "text", Verify},
        {"boards", 3, "attempts_done", "number", QStringLiteral("0")},
        {"boards", 6, "board_series", "text", QStringLiteral("S")},
        {"boards", 6, "board_label", "text", QStringLiteral("001066")},
        // Per day, bench and firmware; the refusals had no firmware.
        {"days", 1, "day", "time", QStringLiteral("2026-12-01 00:00:00.000")},
        {"days", 1, "firmware_sha256", "empty", QString()},
        {"days", 1, "presses", "number", QStringLiteral("0")},
        {"days", 1, "refusals", "number", QStringLiteral("2")},
        {"days", 2, "host", "text", QStringLiteral("bench-1")},
        {"days", 2, "firmware_sha256", "text", sha},
        {"days", 2, "presses", "number", QStringLiteral("6")},
        {"days", 2, "done", "number", QStringLiteral("3")},
        {"days", 2, "boards", "number", QStringLiteral("4")},
        {"days", 2, "first_pass", "number", QStringLiteral("2")},
        {"days", 2, "done_at_last", "number", QStringLiteral("3")},
        {"days", 2, "first_pass_yield", "number", QStringLiteral("0.5")},
        {"days", 2, "final_yield", "number", QStringLiteral("0.75")},
        {"days", 3, "host", "text", QStringLiteral("стенд-2")},
        {"days", 3, "bench", "number", QStringLiteral("2")},
        {"days", 3, "first_pass_yield", "number", QStringLiteral("0.666667")},
        // Failures, most first, then the refusals apart.
        {"causes", 1, "counted_as", "text", QStringLiteral("failure")},
        {"causes", 1, "cause", "text", Verify},
        {"causes", 1, "presses", "number", QStringLiteral("3")},
        {"causes", 1, "share", "number", QStringLiteral("0.75")},
        {"causes", 2, "cause", "text", NoProgrammer},
        {"causes", 2, "cumulative", "number", QStringLiteral("1")},
        {"causes", 3, "counted_as", "text", QStringLiteral("refusal (nothing ran)")},
        {"causes", 3, "cause", "text", NoSeries},
        {"causes", 4, "cause", "text", NoLaunchFile},
        {"causes", 4, "share", "number", QStringLiteral("0.5")},
    };
    // Columns are found by their header text and rows by position, so a new column does not
    // disturb the list, while a change in the sorting of a sheet does.
    for (const Cell &cell : expected) {
        const QJsonArray rows = sheets[QString::fromLatin1(cell.sheet)][QStringLiteral("rows")].toArray();
        const QJsonArray names = rows.first().toArray();
        // Stays -1 if the sheet has no such column; the check below then names the place before
        // the index is used.
        qsizetype column = -1;
        for (qsizetype i = 0; i < names.size(); ++i)
            if (names[i][1].toString() == QString::fromLatin1(cell.column))
                column = i;
        const QString where = QStringLiteral("%1 row %2 %3").arg(QString::fromLatin1(cell.sheet)).arg(cell.row).arg(QString::fromLatin1(cell.column));
        QVERIFY2(column >= 0, qPrintable(where));
        const QJsonArray found = rows[cell.row].toArray()[column].toArray();
        // The place is appended to both sides. It does not affect the comparison, but a mismatch
        // then tells which sheet, row and column it concerns.
        QCOMPARE(found[0].toString() + u' ' + found[1].toString() + u' ' + where,
                 QString::fromLatin1(cell.type) + u' ' + cell.value + u' ' + where);
    }
}

void TestExports::drawsThePage_data()
{
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("totals"); // the tiles, as shown
    QTest::addColumn<QStringList>("drawn");  // each chart's series, as drawn
    QTest::addColumn<QStringList>("undone"); // the table of boards never «Готово»

    // Nine presses ran something. They make 7 boards: six numbers and the press without one. 1001,
    // 1004, 1066 and the unnumbered board pass at once, 4 / 7 = 57.1 %; 1002 passes at its second
    // attempt, which makes 5 / 7 = 71.4 %.
    const QStringList totals{QStringLiteral("9 Нажатий (без отказов)"), QStringLiteral("7 Плат"),
                             QStringLiteral("57,1 % С первого раза"), QStringLiteral("71,4 % Итоговый выход"),
                             QStringLiteral("5 «Готово»"), QStringLiteral("2 Отказов до запуска")};
    // The page shortens the digest to its first eight digits.
    const QString firmware = QStringLiteral("blink.hex (abababab…)");
    // A board counts in the hour of its first attempt. For bench-1 the hour from 08:00 has 1001,
    // 1002 and 1003: one passes at once, 33.3 %, and two in the end, 66.7 %. The retry of 1003 at
    // 09:05 adds nothing to the next hour, which holds just the unnumbered board. The attempts
    // chart leaves that board out: four numbers with one attempt and two with two. The median 0.9
    // s is the middle of 700, 900 and 1100 ms, the successful presses of bench-1.
    const QStringList drawn{
        QStringLiteral("firstPassChart labels: 01.12 08:00, 01.12 09:00"),
        QStringLiteral("firstPassChart bench-1 #1: 33.3, 100"),
        QStringLiteral("firstPassChart стенд-2 #2: 100, 50"),
        QStringLiteral("firstPassChart Цель 95 %: 95, 95"),
        QStringLiteral("finalChart labels: 01.12 08:00, 01.12 09:00"),
        QStringLiteral("finalChart bench-1 #1: 66.7, 100"),
        QStringLiteral("finalChart стенд-2 #2: 100, 50"),
        QStringLiteral("finalChart Цель 95 %: 95, 95"),
        QStringLiteral("causesChart labels: ") + Verify + QStringLiteral(", ") + NoProgrammer,
        QStringLiteral("causesChart Нажатий: 3, 1"),
        QStringLiteral("causesChart Накопленная доля, %: 75, 100"),
        QStringLiteral("attemptsChart labels: 1, 2"),
        QStringLiteral("attemptsChart Плат: 4, 2"),
        QStringLiteral("timesChart labels: bench-1 #1 · %1, стенд-2 #2 · %1").arg(firmware),
        QStringLiteral("timesChart Медиана, с: 0.9, 5"),
        QStringLiteral("timesChart 90-й процентиль, с: 1.1, 7"),
    };
    // The time shown is that of the last attempt: 1003 was tried at 2400 s and 3900 s, and the
    // latter is 09:05.
    const QStringList undone{
        QStringLiteral("LN2-001003 | LN2 | 2 | 01.12.2026 09:05 | %1 | bench-1 #1").arg(Verify),
        QStringLiteral("LN2-001005 | LN2 | 1 | 01.12.2026 09:10 | %1 | стенд-2 #2").arg(NoProgrammer),
    };
    // A target adds one more series to both yield charts, with the same value at each label; the
    // rows without a target expect no such series.
    const QStringList target{QStringLiteral("--target=95")};
    QTest::newRow("SQLite") << "sqlite" << target << totals << drawn << undone;
    QTest::newRow("PostgreSQL") << "postgresql" << target << totals << drawn << undone;
    // From 09:00: board 1003's attempt then is its first in the range.
    const QStringList fromNine{QStringLiteral("--since=2026-12-01T09:00")};
    // Four presses from 09:00 on ran something: 1003 and 1005 fail, 1066 and the unnumbered board
    // pass. Each is a board's first attempt within the range, so both yields are 2 / 4 = 50 %.
    const QStringList totalsFromNine{QStringLiteral("4 Нажатий (без отказов)"), QStringLiteral("4 Плат"),
                                     QStringLiteral("50 % С первого раза"), QStringLiteral("50 % Итоговый выход"),
                                     QStringLiteral("2 «Готово»"), QStringLiteral("2 Отказов до запуска")};
    // With 1003 now counted at 09:05, bench-1 has one failure and one pass in that hour, hence 50
    // where the full morning gives 100. Three numbered boards have one attempt each, and a single
    // successful press for each bench makes median and percentile equal.
    const QStringList drawnFromNine{
        QStringLiteral("firstPassChart labels: 01.12 09:00"),
        QStringLiteral("firstPassChart bench-1 #1: 50"),
        QStringLiteral("firstPassChart стенд-2 #2: 50"),
        QStringLiteral("finalChart labels: 01.12 09:00"),
        QStringLiteral("finalChart bench-1 #1: 50"),
        QStringLiteral("finalChart стенд-2 #2: 50"),
        // Causes of equal counts by their text.
        QStringLiteral("causesChart labels: ") + Verify + QStringLiteral(", ") + NoProgrammer,
        QStringLiteral("causesChart Нажатий: 1, 1"),
        QStringLiteral("causesChart Накопленная доля, %: 50, 100"),
        QStringLiteral("attemptsChart labels: 1"),
        QStringLiteral("attemptsChart Плат: 3"),
        QStringLiteral("timesChart labels: bench-1 #1 · %1, стенд-2 #2 · %1").arg(firmware),
        QStringLiteral("timesChart Медиана, с: 1.1, 7"),
        QStringLiteral("timesChart 90-й процентиль, с: 1.1, 7"),
    };
    // Attempts before the range are not counted: 1003 shows 1 here and 2 in the full morning.
    const QStringList undoneFromNine{
        QStringLiteral("LN2-001003 | LN2 | 1 | 01.12.2026 09:05 | %1 | bench-1 #1").arg(Verify),
        QStringLiteral("LN2-001005 | LN2 | 1 | 01.12.2026 09:10 | %1 | стенд-2 #2").arg(NoProgrammer),
    };
    QTest::newRow("SQLite, from 09:00, no target") << "sqlite" << fromNine << totalsFromNine << drawnFromNine << undoneFromNine;
    QTest::newRow("PostgreSQL, from 09:00, no target") << "postgresql" << fromNine << totalsFromNine << drawnFromNine << undoneFromNine;
}

// Checks the page twice over: first the DOM that its scripts left behind, for the tiles, the chart
// data and the tables, and then a screenshot, for colours that appear when the charts are really
// painted.
void TestExports::drawsThePage()
{
    QFETCH(QString, backend);
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, totals);
    QFETCH(QStringList, drawn);
    QFETCH(QStringList, undone);
    ScratchFolder scratch;
    const QString where = lineJournal(backend, scratch.path());
    CHECKED();
    const QString page = scratch.file(QStringLiteral("line.html"));
    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--html=") + page, QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 0, run.err.constData());

    // Both Chromium runs use this profile inside the scratch folder, one after the other, and so
    // stay apart from a user's own profile.
    const QString profile = scratch.file(QStringLiteral("profile"));
    const QString url = QUrl::fromLocalFile(page).toString();
    QString html;
    CHECKED(showPage(page, profile, &html));

    // The number and the caption of each tile are joined by a blank. Narrow and ordinary no-break
    // spaces become plain blanks, so that the expected texts can be written with the latter.
    QStringList shownTotals;
    static const QRegularExpression tile(QStringLiteral("<div class=\"total\"><b>([^<]*)</b>([^<]*)</div>"));
    for (const QRegularExpressionMatch &match : tile.globalMatch(html))
        shownTotals << xmlText(match.captured(1) + u' ' + match.captured(2)).replace(QChar(0x202f), u' ').replace(QChar(0xa0), u' ');
    QCOMPARE(shownTotals, totals);

    QJsonObject charts;
    CHECKED(readCharts(html, &charts));
    QStringList drawnLines;
    // The ids are listed by hand because QJsonObject orders its keys by name, while drawn expects
    // the charts in this order.
    for (const QString &id : {QStringLiteral("firstPassChart"), QStringLiteral("finalChart"), QStringLiteral("causesChart"),
                             QStringLiteral("attemptsChart"), QStringLiteral("timesChart")}) {
        QVERIFY2(charts[id][QStringLiteral("painted")].toBool(), qPrintable(id));
        for (const QString &line : chartLines(charts[id].toObject()))
            drawnLines << id + u' ' + line;
    }
    QCOMPARE(drawnLines, drawn);

    // indexOf() gives -1 for a missing table, which would otherwise make mid() below search the
    // wrong part of the page.
    const qsizetype table = html.indexOf(QStringLiteral("<div id=\"undone\">"));
    QVERIFY(table > 0);
    QStringList undoneRows;
    // A row matches if it consists of td cells alone, so a header row of th cells is passed over.
    static const QRegularExpression row(QStringLiteral("<tr>((?:<td[^>]*>[^<]*</td>)+)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<td[^>]*>([^<]*)</td>"));
    // The search stops at the first closing div after the table's start, so rows of the other
    // tables, such as that of the refusals, are not picked up.
    for (const QRegularExpressionMatch &match : row.globalMatch(html.mid(table, html.indexOf(QStringLiteral("</div>"), table) - table))) {
        QStringList cells;
        for (const QRegularExpressionMatch &c : cell.globalMatch(match.captured(1)))
            cells << xmlText(c.captured(1));
        undoneRows << cells.join(QStringLiteral(" | "));
    }
    QCOMPARE(undoneRows, undone);
    // Text of the journal is text in the page.
    QVERIFY2(html.contains(QStringLiteral("<td>Нет файла avrdude.conf в папке /srv/&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;.</td>")),
             qPrintable(html.mid(html.indexOf(QStringLiteral("<div id=\"refusals\">")), 600)));

    // The charts on the screen: the first bench's blue and the causes' red.
    const QString shot = scratch.file(QStringLiteral("page.png"));
    const Run screenshot = runProgram(QStringLiteral("chromium"),
                                      chromiumLine(profile) << QStringLiteral("--screenshot=") + shot << url, 120000);
    QVERIFY2(screenshot.status == 0, screenshot.err.constData());
    QVERIFY2(!screenshot.err.contains(":CONSOLE"), screenshot.err.constData());
    // The image is null if the file is missing or cannot be read, so a browser that ended with 0
    // without writing a picture is noticed here.
    const QImage image(shot);
    QVERIFY(!image.isNull());
    // Counts pixels of exactly these colours; blended edges do not count. More than 2000 of each
    // are asked for, so a few stray pixels are not enough.
    qsizetype blue = 0, red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            blue += pixel == qRgb(0x1f, 0x77, 0xb4);
            red += pixel == qRgb(0xd6, 0x27, 0x28);
        }
    QVERIFY2(blue > 2000 && red > 2000, qPrintable(QStringLiteral("blue %1, red %2").arg(blue).arg(red)));
    // With the variable set, the screenshot is copied to the path it names. Just the row tagged
    // exactly "SQLite" does so, so the other rows do not replace it. The old file is removed first
    // because QFile::copy() does not overwrite.
    if (const QByteArray keep = qgetenv("MORVELT_KEEP_PAGE"); !keep.isEmpty() && QTest::currentDataTag() == QByteArray("SQLite")) {
        QFile::remove(QString::fromLocal8Bit(keep));
        QFile::copy(shot, QString::fromLocal8Bit(keep));
    }
}

// Each row gives arguments and a part of the message expected for them. The placeholders are
// filled in by the test, because the scratch folder does not exist yet when the rows are made.
void TestExports::refusesWhatIsWrong_data()
{
    QTest::addColumn<QStringList>("arguments"); // {file}: a file to write, {folder}: a folder
    QTest::addColumn<QByteArray>("said");

    // The same answer is due whether the old option comes with --report or alone.
    const QByteArray instead = "--spreadsheet is no longer written: use --xlsx FILE instead";
    QTest::newRow("--spreadsheet") << QStringList{QStringLiteral("--report"), QStringLiteral("--spreadsheet")} << instead;
    QTest::newRow("--spreadsheet alone") << QStringList{QStringLiteral("--spreadsheet")} << instead;
    QTest::newRow("--xlsx and --csv") << QStringList{QStringLiteral("--xlsx={file}"), QStringLiteral("--csv")}
                                      << QByteArray("give one of --csv, --xlsx and --html at a time");
    QTest::newRow("--xlsx and --html") << QStringList{QStringLiteral("--xlsx={file}"), QStringLiteral("--html={file}")}
                                       << QByteArray("give one of --csv, --xlsx and --html at a time");
    QTest::newRow("--target without --html") << QStringList{QStringLiteral("--xlsx={file}"), QStringLiteral("--target=95")}
                                             << QByteArray("--target goes with --html");
    QTest::newRow("a target over 100") << QStringList{QStringLiteral("--html={file}"), QStringLiteral("--target=120")}
                                       << QByteArray("--target=120: give the target yield in per cent, from 0 to 100");
    // The sign after the number makes the value invalid; the expected text is the beginning of the
    // same message as in the row above.
    QTest::newRow("a target that is no number") << QStringList{QStringLiteral("--html={file}"), QStringLiteral("--target=95%")}
                                                << QByteArray("--target=95%: give the target yield");
    QTest::newRow("--xlsx into a folder") << QStringList{QStringLiteral("--xlsx={folder}")} << QByteArray("is a folder: --xlsx takes");
    QTest::newRow("--html into a folder") << QStringList{QStringLiteral("--html={folder}")} << QByteArray("is a folder: --html takes");
    QTest::newRow("--xlsx with --board") << QStringList{QStringLiteral("--xlsx={file}"), QStringLiteral("--board=1")}
                                         << QByteArray("give one of --report, --transcript");
    QTest::newRow("--xlsx twice") << QStringList{QStringLiteral("--xlsx={file}"), QStringLiteral("--xlsx={file}")}
                                  << QByteArray("--xlsx is given more than once");
    QTest::newRow("--xlsx without a name") << QStringList{QStringLiteral("--xlsx=")}
                                           << QByteArray("--xlsx needs the name of the file to write");
    QTest::newRow("a bad --since") << QStringList{QStringLiteral("--html={file}"), QStringLiteral("--since=2026-13-01")}
                                   << QByteArray("--since: 2026-13-01 is no day of the calendar");
}

void TestExports::refusesWhatIsWrong()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    ScratchFolder scratch;
    // The journal is a good one, so a refusal can be put down to the arguments.
    const QString where = lineJournal(QStringLiteral("sqlite"), scratch.path());
    CHECKED();
    const QString file = scratch.file(QStringLiteral("line.out"));
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("{file}"), file).replace(QStringLiteral("{folder}"), scratch.path());
    const Run run = runMorvelt(arguments + QStringList{QStringLiteral("--journal=") + where});
    // Status 1 means that morvelt refused by itself; a crash or a timeout would give -1. Standard
    // output has to stay empty, and the message belongs on stderr.
    QVERIFY2(run.status == 1 && run.out.isEmpty() && run.err.contains(said), run.err.constData());
    // A refused command must not leave even an empty file under the name it was given.
    QVERIFY(!QFile::exists(file));
}

void TestExports::helpSaysWhatReplacedTheSpreadsheet()
{
    const Run help = runMorvelt({QStringLiteral("--help")});
    QVERIFY2(help.status == 0, help.err.constData());
    // simplified() turns line breaks and runs of blanks into single blanks, so the pieces match
    // however the help text is wrapped and indented.
    const QString text = QString::fromUtf8(help.out).simplified();
    for (const QString &said : {QStringLiteral("--xlsx <FILE> Write the presses"), QStringLiteral("--html <FILE> Write a page"),
                                QStringLiteral("--target <PERCENT> With --html"),
                                QStringLiteral("--spreadsheet --spreadsheet is no longer written: use --xlsx FILE instead")})
        QVERIFY2(text.contains(said), qPrintable(text));
}

void TestExports::writesNothingFromADamagedJournal_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("workbook") << "--xlsx";
    QTest::newRow("page") << "--html";
}

void TestExports::writesNothingFromADamagedJournal()
{
    QFETCH(QString, option);
    ScratchFolder scratch;
    const QString where = freshJournal(QStringLiteral("sqlite"), scratch.path());
    QList<PressRecord> records;
    // 300 presses spread the table over enough pages for some in the middle to be damaged while
    // those at both ends stay whole.
    for (int i = 0; i < 300; ++i)
        records << press(i * 10, {}, QStringLiteral("bench-1"), 1, board(QStringLiteral("LN2"), 1000 + i));
    CHECKED(writeRecords(where, records));
    // A few pages of the presses in the middle, as a failing disk leaves
    // them: pages that every export reads, wherever the file's other
    // tables and indexes happen to lie.
    const Run pages = runProgram(QStringLiteral("/usr/bin/sqlite3"),
                                 {where, QStringLiteral("SELECT pageno FROM dbstat WHERE name = 'presses'"
                                                        " AND pagetype = 'leaf' ORDER BY pageno")});
    QVERIFY2(pages.status == 0, pages.err.constData());
    const QList<QByteArray> leaves = pages.out.trimmed().split('\n');
    // At least nine leaves are needed: with 9 the loop below damages indexes 2 to 5 and leaves two
    // whole before them and three after.
    QVERIFY(leaves.size() > 8);
    QFile journal(where);
    QVERIFY(journal.open(QIODevice::ReadWrite));
    QByteArray bytes = journal.readAll();
    // The size of a page in SQLite's default setting, on which the offsets below depend.
    const qsizetype page = 4096;
    // Page numbers start at 1, so page 3 covers the bytes from 8192 up to but not including 12288.
    // Four pages around the middle are overwritten in memory, and the whole file is then written
    // back with its length unchanged.
    for (qsizetype leaf = leaves.size() / 2 - 2; leaf < leaves.size() / 2 + 2; ++leaf)
        for (qsizetype at = (leaves.at(leaf).toLongLong() - 1) * page, end = at + page; at < end; ++at)
            bytes[at] = char(0x5a);
    QVERIFY(journal.seek(0) && journal.write(bytes) == bytes.size());
    journal.close();
    // An earlier file of that name stays as it was.
    const QString file = scratch.file(QStringLiteral("line.out"));
    // The file exists beforehand, so the test can tell an output that was left alone from one that
    // was emptied or replaced before the damage was noticed.
    scratch.write(QStringLiteral("line.out"), "earlier");
    const Run run = runMorvelt({option + u'=' + file, QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 1 && run.out.isEmpty() && run.err.contains("the journal is damaged"), run.err.constData());
    QFile kept(file);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier"));
    // Nor any other file beside it but the journal's own.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression(QStringLiteral("^(?!journal)"))),
             QStringList{QStringLiteral("line.out")});
}

void TestExports::countsLocalHoursAcrossTheClockChange_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("SQLite") << "sqlite";
    QTest::newRow("PostgreSQL") << "postgresql";
}

void TestExports::countsLocalHoursAcrossTheClockChange()
{
    // The clocks went from 02:00 to 03:00 on 29 March 2026.
    QFETCH(QString, backend);
    ScratchFolder scratch;
    const QString where = freshJournal(backend, scratch.path());
    // Makes a press at half past the given local hour. press() gets 0 as a provisional start, and
    // both times are then set from the local date, so the shift of the clocks enters through
    // QDateTime.
    const auto at = [](const QDate &day, int hour, int number, bool done) {
        PressRecord record = press(0, {}, QStringLiteral("bench-1"), 1, board(QStringLiteral("LN2"), number), done);
        if (!done)
            record = failed(record, Verify);
        record.startedMs = QDateTime(day, QTime(hour, 30)).toMSecsSinceEpoch();
        record.endedMs = record.startedMs + 700;
        return record;
    };
    const QDate saturday(2026, 3, 28), sunday(2026, 3, 29);
    // 01:30 is still UTC+1 and 03:30 already UTC+2, so these two presses lie one real hour apart:
    // 00:30 and 01:30 UTC. Reckoned with the offset of the day's beginning, the latter would land
    // at 02:30, an hour that this day does not have.
    CHECKED(writeRecords(where, {at(saturday, 23, 1, true), at(sunday, 1, 2, false), at(sunday, 3, 3, true),
                                 at(sunday, 4, 4, true)}));
    // The end of the range is local time as well: it takes in the press at 03:30 and leaves out
    // the one at 04:30, so three of the four remain.
    const QString range[] = {QStringLiteral("--since=2026-03-28"), QStringLiteral("--until=2026-03-29T03:59")};

    const QString page = scratch.file(QStringLiteral("line.html"));
    Run run = runMorvelt({range[0], range[1], QStringLiteral("--html=") + page, QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 0, run.err.constData());
    QString html;
    CHECKED(showPage(page, scratch.file(QStringLiteral("profile")), &html));
    QJsonObject charts;
    CHECKED(readCharts(html, &charts));
    // Hours without a press get no label, so 00:00 is absent here like the skipped 02:00. The
    // failure at 01:30 is the 0 in the middle.
    QCOMPARE(chartLines(charts[QStringLiteral("firstPassChart")].toObject()),
             QStringList({QStringLiteral("labels: 28.03 23:00, 29.03 01:00, 29.03 03:00"),
                          QStringLiteral("bench-1 #1: 100, 0, 100")}));

    const QString book = scratch.file(QStringLiteral("line.xlsx"));
    run = runMorvelt({range[0], range[1], QStringLiteral("--xlsx=") + book, QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 0, run.err.constData());
    const Run read = runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MORVELT_TESTS_DIR "/read_workbook.py"), book});
    QVERIFY2(read.status == 0, read.err.constData());
    // Columns 0 and 5 of this sheet are the day and its presses; the header row is compared along
    // with the rest and would reveal a shifted column.
    const QJsonArray days = QJsonDocument::fromJson(read.out)[QStringLiteral("sheets")][QStringLiteral("days")][QStringLiteral("rows")].toArray();
    QStringList shown;
    for (const QJsonValue &row : days)
        shown << row[0][1].toString() + QStringLiteral(" | ") + row[5][1].toString();
    QCOMPARE(shown, QStringList({QStringLiteral("day | presses"), QStringLiteral("2026-03-28 00:00:00.000 | 1"),
                                 QStringLiteral("2026-03-29 00:00:00.000 | 2")}));
    const QJsonArray presses = QJsonDocument::fromJson(read.out)[QStringLiteral("sheets")][QStringLiteral("presses")][QStringLiteral("rows")].toArray();
    // The header and the three presses in the range. Row 3 is thus the press after the change, and
    // its column 1, the start, must read 03:30 and not 02:30.
    QCOMPARE(presses.size(), 4);
    QCOMPARE(presses[3][1][1].toString(), QStringLiteral("2026-03-29 03:30:00.000"));
}

void TestExports::readsAnOlderJournal_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("workbook") << "--xlsx";
    QTest::newRow("page") << "--html";
}

void TestExports::readsAnOlderJournal()
{
    // Tables of version 2, before benches and board numbers: every press a
    // board of its own, on a bench without a number.
    QFETCH(QString, option);
    ScratchFolder scratch;
    const QString where = lineJournal(QStringLiteral("sqlite"), scratch.path());
    CHECKED();
    // The indexes of later versions go first, as SQLite drops no column
    // that one names.
    QStringList indexes;
    // Indexes that SQLite made by itself have no SQL text and cannot be dropped by name, so the
    // query leaves them out. presses_started is kept as well.
    for (const QString &name : sql(where, {QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND"
                                                          " tbl_name = 'presses' AND sql IS NOT NULL"
                                                          " AND name <> 'presses_started'")})
                                   .split(u'\n', Qt::SkipEmptyParts))
        indexes << QStringLiteral("DROP INDEX ") + name;
    // The order counts: first the indexes go, then the columns, and last the recorded version is
    // set to 2, so that morvelt takes the journal for an older one.
    QString older = sql(where, indexes + QStringList{
                                QStringLiteral("ALTER TABLE presses DROP COLUMN board_series"),
                                QStringLiteral("ALTER TABLE presses DROP COLUMN board_number"),
                                QStringLiteral("ALTER TABLE presses DROP COLUMN board_label"),
                                QStringLiteral("ALTER TABLE presses DROP COLUMN bench"),
                                QStringLiteral("UPDATE morvelt_journal SET value = '2' WHERE name = 'schema_version'")});
    // sql() answers with text, and one that begins with "refused" reports a failed statement;
    // without this check the test could go on with a journal half taken back.
    QVERIFY2(!older.startsWith(QStringLiteral("refused")), qPrintable(older));
    const QString file = scratch.file(option == u"--xlsx" ? QStringLiteral("line.xlsx") : QStringLiteral("line.html"));
    const Run run = runMorvelt({option + u'=' + file, QStringLiteral("--journal=") + where});
    QVERIFY2(run.status == 0, run.err.constData());
    if (option == u"--xlsx") {
        QCOMPARE(run.out, (file + QStringLiteral(" written: 11 presses, 0 board numbers.\n")).toUtf8());
        const Run read = runProgram(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MORVELT_TESTS_DIR "/read_workbook.py"), file});
        QVERIFY2(read.status == 0, read.err.constData());
        const QJsonObject sheets = QJsonDocument::fromJson(read.out)[QStringLiteral("sheets")].toObject();
        // Just the header row is left, as no press has a board number any more.
        QCOMPARE(sheets[QStringLiteral("boards")][QStringLiteral("rows")].toArray().size(), 1);
        // Row 0 is the header, so this is the earliest press. The columns that the old tables lack
        // are still there, with empty cells.
        const QJsonArray first = sheets[QStringLiteral("presses")][QStringLiteral("rows")][1].toArray();
        QCOMPARE(first[15].toArray(), QJsonArray({QStringLiteral("empty"), QString()})); // bench
        QCOMPARE(first[17].toArray(), QJsonArray({QStringLiteral("empty"), QString()})); // board_number
    } else {
        // The nine presses that ran count as nine boards, since repeated attempts can no longer be
        // tied together; the two refusals are again counted apart.
        QCOMPARE(run.out, (file + QStringLiteral(" written: 9 presses, 9 boards, 2 refusals.\n")).toUtf8());
        QString html;
        CHECKED(showPage(file, scratch.file(QStringLiteral("profile")), &html));
        QJsonObject charts;
        CHECKED(readCharts(html, &charts));
        // By press instead of by board, bench-1 has passes at 10 s and 1800 s and failures at 20 s
        // and 2400 s in the first hour: 2 / 4 = 50 %. In the whole journal the same hour gives
        // 33.3 %. The names of the series carry no "#1", as the bench's number is gone.
        QCOMPARE(chartLines(charts[QStringLiteral("firstPassChart")].toObject()),
                 QStringList({QStringLiteral("labels: 01.12 08:00, 01.12 09:00"), QStringLiteral("bench-1: 50, 50"),
                              QStringLiteral("стенд-2: 100, 50")}));
    }
}

QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"
