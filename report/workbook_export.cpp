/*
 * Turns one reading of the journal into a workbook of four sheets, presses, boards, days and
 * causes, and puts it at the path asked for. writeWorkbook opens the reading, then a temporary
 * file for the library; writeSheets runs a statement for each sheet and hands its rows to a Sheet,
 * which writes each value as its column's kind says. Values go over by position alone, so the
 * column lists must keep the order of the statements' columns. A Sheet holds its first error until
 * finish() returns it, and only a workbook closed without error is copied to the path.
 */
#include "report/workbook_export.h"

#include "report/line_figures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QVariant>

#include <xlsxwriter.h>

#include <memory>

namespace morvelt {

namespace {

// How a column's values are written.
enum class Cell {
    Text,   // as it is, never taken for a number, a date or a formula
    Time,   // local milliseconds since 1970, as the statements give them
    Day,    // days since 1970, local
    Number, // empty where NULL
    Bench,  // a number, empty where -1 (none)
    Share,  // a fraction, shown in per cent
};

// Its place in the list is also the place of its value in the row that add() gets.
struct Column
{
    const char *name;
    Cell cell;
    double width; // in characters
};

// Excel's rows, the header's included.
constexpr lxw_row_t MaxRows = 1'048'576;
// What one cell holds of a text.
constexpr qsizetype MaxText = 32'767;

// The formats belong to the workbook, which frees them when it is closed; copies of this struct
// share the same pointers.
struct Formats
{
    lxw_format *header, *time, *day, *share;
};

// One sheet of a table: its header, its columns' widths and formats, the
// header kept in view with filters over the rows. A table longer than a
// sheet goes on in a sheet of its own, "presses (2)".
class Sheet
{
public:
    Sheet(lxw_workbook *book, const Formats &formats, const QString &name, const QList<Column> &columns)
        : m_book(book)
        , m_formats(formats)
        , m_name(name)
        , m_columns(columns)
    {
        // Started at once, so that a table without rows still gives a sheet with its header.
        start();
    }

    void add(const QVariantList &values)
    {
        // The header is row 0, so one sheet takes 1,048,575 rows of data. The next one finds m_row
        // at 1,048,576 and goes to a new sheet, as its row 1.
        if (m_row == MaxRows) {
            // The result can be passed over here: start() leaves m_error alone, so the last
            // finish() still returns an error of this part.
            finish();
            start();
        }
        // value() gives an invalid QVariant past the end of the list, so a row that is too short
        // leaves its last cells blank.
        for (int column = 0; column < m_columns.size(); ++column)
            write(lxw_col_t(column), m_columns[column].cell, values.value(column));
        ++m_row;
    }

    // The filters over what was written; the first error of the sheet.
    lxw_error finish()
    {
        // The last row written is m_row - 1. With the header alone m_row is 1, and there is
        // nothing to filter.
        if (m_row > 1)
            worksheet_autofilter(m_sheet, 0, 0, m_row - 1, lxw_col_t(m_columns.size() - 1));
        return m_error;
    }

private:
    void start()
    {
        ++m_part;
        // Sheet names must differ within a workbook, hence the number from the second part on.
        const QString name = m_part == 1 ? m_name : QStringLiteral("%1 (%2)").arg(m_name).arg(m_part);
        m_sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
        m_row = 0;
        for (int column = 0; column < m_columns.size(); ++column)
            worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), m_columns[column].width, nullptr);
        for (int column = 0; column < m_columns.size(); ++column)
            keep(worksheet_write_string(m_sheet, 0, lxw_col_t(column), m_columns[column].name, m_formats.header));
        worksheet_freeze_panes(m_sheet, 1, 0);
        m_row = 1;
    }

    void write(lxw_col_t column, Cell cell, const QVariant &value)
    {
        // NULL leaves the cell out altogether, since a zero there would count in sums and
        // averages. Text goes on to its own test below, which also leaves out empty strings.
        if (value.isNull() && cell != Cell::Text)
            return;
        switch (cell) {
        case Cell::Text: {
            QString text = value.toString();
            if (text.isEmpty())
                return;
            // The ellipsis takes one place itself: of 40,000 characters the first 32,766 stay,
            // 32,767 with it. The library returns an error for a longer string, and that would
            // fail the whole workbook.
            if (text.size() > MaxText)
                text = text.left(MaxText - 1) + u'…';
            keep(worksheet_write_string(m_sheet, m_row, column, text.toUtf8().constData(), nullptr));
            return;
        }
        case Cell::Time: {
            // The value is shifted to local time already, so it is read as UTC to keep it from
            // being shifted twice: 3,600,000 is 01:00 on 1 January 1970, whatever the PC's time
            // zone.
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
            const QDate date = local.date();
            const QTime time = local.time();
            // Milliseconds go into the seconds, 5 s and 250 ms as 5.25: the format shows whole
            // seconds, but the cell keeps the fraction.
            lxw_datetime moment{date.year(), date.month(), date.day(), time.hour(), time.minute(),
                                time.second() + time.msec() / 1000.0};
            keep(worksheet_write_datetime(m_sheet, m_row, column, &moment, m_formats.time));
            return;
        }
        case Cell::Day: {
            const QDate date = localDay(value.toLongLong());
            lxw_datetime day{date.year(), date.month(), date.day(), 0, 0, 0};
            keep(worksheet_write_datetime(m_sheet, m_row, column, &day, m_formats.day));
            return;
        }
        case Cell::Bench:
            if (value.toLongLong() < 0)
                return;
            [[fallthrough]];
        case Cell::Number:
            keep(worksheet_write_number(m_sheet, m_row, column, value.toDouble(), nullptr));
            return;
        case Cell::Share:
            keep(worksheet_write_number(m_sheet, m_row, column, value.toDouble(), m_formats.share));
            return;
        }
    }

    // Later results never replace the first error, so a write that succeeds cannot hide one that
    // failed before it.
    void keep(lxw_error error)
    {
        if (m_error == LXW_NO_ERROR)
            m_error = error;
    }

    // The book and its sheets are not owned here: writeWorkbook closes the book, after writeSheets
    // has returned and its Sheet objects are gone.
    lxw_workbook *m_book;
    Formats m_formats;
    QString m_name;
    QList<Column> m_columns;
    lxw_worksheet *m_sheet = nullptr;
    lxw_row_t m_row = 0;
    int m_part = 0;
    lxw_error m_error = LXW_NO_ERROR;
};

// The size of this list is also how many columns are read from each row of the statement.
const QList<Column> PressColumns{
    {"id", Cell::Text, 38},           {"started", Cell::Time, 20},         {"ended", Cell::Time, 20},
    {"duration_ms", Cell::Number, 12}, {"host", Cell::Text, 14},           {"user", Cell::Text, 12},
    {"folder", Cell::Text, 30},       {"title", Cell::Text, 24},           {"command_line", Cell::Text, 50},
    {"firmware_path", Cell::Text, 36}, {"firmware_sha256", Cell::Text, 20}, {"outcome", Cell::Text, 32},
    {"run_end", Cell::Text, 11},      {"exit_code", Cell::Number, 10},     {"output_bytes", Cell::Number, 13},
    {"bench", Cell::Bench, 8},        {"board_series", Cell::Text, 13},    {"board_number", Cell::Number, 14},
    {"board_label", Cell::Text, 16},  {"release", Cell::Text, 11},
};

const QList<Column> BoardColumns{
    {"board_series", Cell::Text, 13},  {"board_number", Cell::Number, 14}, {"board_label", Cell::Text, 16},
    {"first_attempt", Cell::Time, 20}, {"last_attempt", Cell::Time, 20},   {"attempts", Cell::Number, 10},
    {"last_outcome", Cell::Text, 32},  {"attempts_done", Cell::Number, 14},
};

// The statement gives the first eleven of these thirteen; writeSheets works out the two yields at
// the end.
const QList<Column> DayColumns{
    {"day", Cell::Day, 12},           {"host", Cell::Text, 14},          {"bench", Cell::Bench, 8},
    {"firmware_sha256", Cell::Text, 20}, {"firmware_path", Cell::Text, 36}, {"presses", Cell::Number, 10},
    {"refusals", Cell::Number, 10},   {"done", Cell::Number, 10},        {"boards", Cell::Number, 10},
    {"first_pass", Cell::Number, 11}, {"done_at_last", Cell::Number, 13}, {"first_pass_yield", Cell::Share, 16},
    {"final_yield", Cell::Share, 12},
};

const QList<Column> CauseColumns{
    {"counted_as", Cell::Text, 22}, {"cause", Cell::Text, 48},      {"presses", Cell::Number, 10},
    {"share", Cell::Share, 9},      {"cumulative", Cell::Share, 12},
};

// Null for a whole of 0, which leaves the cell blank instead of dividing by zero. 3 of 4 gives
// 0.75, shown as 75.0%.
QVariant share(qint64 part, qint64 whole)
{
    return whole > 0 ? QVariant(double(part) / double(whole)) : QVariant();
}

bool writeSheets(LineReading &reading, lxw_workbook *book, QString *summary, QString *error)
{
    Formats formats{workbook_add_format(book), workbook_add_format(book), workbook_add_format(book),
                    workbook_add_format(book)};
    format_set_bold(formats.header);
    format_set_num_format(formats.time, "yyyy-mm-dd hh:mm:ss");
    format_set_num_format(formats.day, "yyyy-mm-dd");
    format_set_num_format(formats.share, "0.0%");
    const auto values = [](const QSqlQuery &row, int count) {
        QVariantList values;
        for (int column = 0; column < count; ++column)
            values << row.value(column);
        return values;
    };
    // Also ends the sheet and sets its filters, so it comes after the last add().
    const auto failed = [&](Sheet &sheet) {
        if (const lxw_error why = sheet.finish(); why != LXW_NO_ERROR) {
            *error = QString::fromUtf8(lxw_strerror(why));
            return true;
        }
        return false;
    };

    Sheet presses(book, formats, QStringLiteral("presses"), PressColumns);
    qint64 pressCount = 0;
    // The order matters: a reading that fails returns before failed() could put the sheet's error
    // over the reading's own.
    if (!reading.rows(&LineStatements::presses,
                      [&](const QSqlQuery &row) {
                          presses.add(values(row, int(PressColumns.size())));
                          ++pressCount;
                      },
                      error)
        || failed(presses))
        return false;

    Sheet boards(book, formats, QStringLiteral("boards"), BoardColumns);
    qint64 boardCount = 0;
    if (!reading.rows(&LineStatements::boards,
                      [&](const QSqlQuery &row) {
                          boards.add(values(row, int(BoardColumns.size())));
                          ++boardCount;
                      },
                      error)
        || failed(boards))
        return false;

    Sheet days(book, formats, QStringLiteral("days"), DayColumns);
    if (!reading.rows(&LineStatements::days,
                      [&](const QSqlQuery &row) {
                          // Columns 8, 9 and 10 are boards, first_pass and done_at_last: 40
                          // boards, 36 and 39 give yields of 0.9 and 0.975.
                          QVariantList day = values(row, 11);
                          const qint64 firstPressed = row.value(8).toLongLong();
                          day << share(row.value(9).toLongLong(), firstPressed)
                              << share(row.value(10).toLongLong(), firstPressed);
                          days.add(day);
                      },
                      error)
        || failed(days))
        return false;

    // Failures and refusals, each most first, each with its share of its
    // own kind.
    QList<LineFigures::Cause> found;
    // Collected before anything is written, because the first share already needs the total of its
    // kind.
    if (!reading.rows(&LineStatements::causes,
                      [&](const QSqlQuery &row) {
                          found.append({row.value(0).toLongLong() != 0, row.value(1).toString(),
                                        row.value(2).toLongLong()});
                      },
                      error))
        return false;
    // Equal counts fall back on the text of the cause, so the same journal gives the same order
    // each time.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        if (a.refusal != b.refusal)
            return !a.refusal;
        return a.presses != b.presses ? a.presses > b.presses : a.cause < b.cause;
    });
    Sheet causes(book, formats, QStringLiteral("causes"), CauseColumns);
    // The sums start again for each kind: failures of 6, 3 and 1 presses have shares of 0.6, 0.3
    // and 0.1 and run up to 0.6, 0.9 and 1.0, and refusals then begin from 0.
    for (const bool refusal : {false, true}) {
        qint64 all = 0, sofar = 0;
        for (const auto &cause : std::as_const(found))
            all += cause.refusal == refusal ? cause.presses : 0;
        for (const auto &cause : std::as_const(found)) {
            if (cause.refusal != refusal)
                continue;
            sofar += cause.presses;
            causes.add({refusal ? QStringLiteral("refusal (nothing ran)") : QStringLiteral("failure"), cause.cause,
                        cause.presses, share(cause.presses, all), share(sofar, all)});
        }
    }
    if (failed(causes))
        return false;
    *summary = QStringLiteral("%1 presses, %2 board numbers").arg(pressCount).arg(boardCount);
    return true;
}

} // namespace

bool writeWorkbook(const JournalTarget &target, const ReportRequest &request, const QString &path, QString *summary,
                   QString *error)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = QStringLiteral("%1 is a folder: --xlsx takes the name of the file to write").arg(path);
        return false;
    }
    LineReading reading(target, request, error);
    if (!reading.ok())
        return false;
    // The library writes a file of its name, which is then put in place
    // whole: never half a workbook under the name given.
    QTemporaryFile partial;
    // Opening creates the file and so gives it the name that the library needs. The object removes
    // it again on every way out of this function.
    if (!partial.open()) {
        *error = QStringLiteral("no temporary file for the workbook: %1").arg(partial.errorString());
        return false;
    }
    const QByteArray partialName = QFile::encodeName(partial.fileName());
    lxw_workbook_options options{};
    // In this mode a row is written out once the next begins, so cells must come row after row, as
    // Sheet writes them; no code may go back to an earlier row.
    options.constant_memory = LXW_TRUE; // rows go to the file as they come
    lxw_workbook *book = workbook_new_opt(partialName.constData(), &options);
    if (!book) {
        *error = QStringLiteral("no temporary file for the workbook (%1)").arg(partial.fileName());
        return false;
    }
    const bool written = writeSheets(reading, book, summary, error);
    // Closed even when the sheets failed, since this frees the book. The error of writeSheets is
    // then the one reported, not that of closing.
    const lxw_error closed = workbook_close(book);
    if (!written)
        return false;
    if (closed != LXW_NO_ERROR) {
        *error = QStringLiteral("the workbook could not be written: %1").arg(QString::fromUtf8(lxw_strerror(closed)));
        return false;
    }
    QFile made(partial.fileName());
    // Each return before commit() drops the new file, so a workbook already at `path` stays as it
    // was.
    QSaveFile file(path);
    if (!made.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1 cannot be written: %2")
                     .arg(path, made.isOpen() ? file.errorString() : made.errorString());
        return false;
    }
    // Copied in pieces of 1 MiB, so that a large workbook is not held in memory whole.
    while (!made.atEnd()) {
        const QByteArray chunk = made.read(1 << 20);
        if (chunk.isEmpty() || file.write(chunk) != chunk.size())
            break;
    }
    // Short of the end means that the loop broke off at a read or a write. An error in writing the
    // very last piece makes commit() fail.
    if (!made.atEnd() || !file.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace morvelt
