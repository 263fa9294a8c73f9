/*
 * Turns the terminal's arguments for a series of board numbers into checked values, and makes,
 * changes and lists such series in a journal. The parsing functions touch no database: they give
 * back a value, or nothing with the reason in `error`. Making a series and setting its rule go
 * through openSeriesTables, which may create or upgrade the tables before the write. Listing goes
 * through Reading instead and copes with older tables by their version: it explains that there are
 * no series below 3, and fills in the rule for failed presses below 5. Failures leave as false
 * with a text meant for the terminal.
 */
#include "report/series_admin.h"

#include "journal/board_series.h"
#include "journal/journal_database.h"
#include "journal/scoped_connection.h"
#include "report/journal_reading.h"
#include "report/local_time.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <limits>

namespace morvelt {

namespace {

// How long making a series waits for a writing bench's lock.
constexpr int CreateWaitMs = 5000;

// A whole number of 0 or more, as written: digits alone.
std::optional<qint64> wholeNumber(const QString &option, const QString &text, qint64 max, QString *error)
{
    // The pattern is anchored at both ends, so the whole text must be digits: 12a does not match
    // on the strength of its 12.
    static const QRegularExpression digits(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+")));
    static const QRegularExpression negative(QRegularExpression::anchoredPattern(QStringLiteral("-[0-9]+")));
    if (text.isEmpty()) {
        *error = QStringLiteral("%1 needs a number").arg(option);
        return std::nullopt;
    }
    // Asked before the test for digits, which a minus sign would fail too, so that -5 gets the
    // message about the range rather than the one about the form. -0 is refused here as well.
    if (negative.match(text).hasMatch()) {
        *error = QStringLiteral("%1=%2: board numbers are 0 or more").arg(option, text);
        return std::nullopt;
    }
    bool ok = false;
    // Neither test is enough alone: toLongLong accepts a leading plus sign and blanks around the
    // number, which the pattern refuses, and the pattern accepts any length of digits, where
    // toLongLong clears `ok` once the value does not fit in 64 bits.
    const qint64 value = text.toLongLong(&ok);
    if (!digits.match(text).hasMatch() || !ok) {
        *error = QStringLiteral("%1=%2 is not a whole number (digits alone, as 1001)").arg(option, text);
        return std::nullopt;
    }
    // For a limit one below the largest qint64, 9223372036854775807 still converts and is stopped
    // here.
    if (value > max) {
        *error = QStringLiteral("%1=%2 is too large (at most %3)").arg(option, text).arg(max);
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<NewSeries> parseNewSeries(const QString &name, const QString &first, const QString &last,
                                        const QString &block, QString *error)
{
    if (!isSeriesName(name)) {
        *error = QStringLiteral("«%1» cannot name a series: 1 to 64 of the letters A-Z a-z, the digits 0-9 and _ - .")
                     .arg(name);
        return std::nullopt;
    }
    // The largest number leaves room for the next one after it.
    const qint64 max = std::numeric_limits<qint64>::max() - 1;
    // The arguments are checked in turn and the first bad one ends the parsing, so `error` holds
    // one reason and not a list.
    const std::optional<qint64> from = wholeNumber(QStringLiteral("--from"), first, max, error);
    if (!from)
        return std::nullopt;
    const std::optional<qint64> to = wholeNumber(QStringLiteral("--to"), last, max, error);
    if (!to)
        return std::nullopt;
    // Equal ends pass: --from=5 --to=5 is a series of one number.
    if (*from > *to) {
        *error = QStringLiteral("--from=%1 is after --to=%2: the series would hold no number").arg(*from).arg(*to);
        return std::nullopt;
    }
    // `retry` is not among the arguments and stays false here; a caller that wants the other rule
    // sets it on the result before createSeries.
    NewSeries series{name, *from, *to, DefaultBlockSize};
    // Null and empty differ here: a null `block` keeps the default of 20, while an empty one that
    // is not null goes to wholeNumber and is refused for want of a number.
    if (!block.isNull()) {
        // The limit is the largest int, which is what lets the value be narrowed to int below
        // without loss.
        const std::optional<qint64> size =
            wholeNumber(QStringLiteral("--block"), block, std::numeric_limits<int>::max(), error);
        if (!size)
            return std::nullopt;
        // wholeNumber lets 0 through, since it is a valid board number; as a block size it would
        // give a bench nothing.
        if (*size < 1) {
            *error = QStringLiteral("--block=%1: a bench takes a block of 1 number at least").arg(block);
            return std::nullopt;
        }
        series.blockSize = int(*size);
    }
    return series;
}

// The optional and the bool in it mean different things: an optional holding false is the valid
// answer spend, and an empty one is the error. Test whether there is a value before using it.
std::optional<bool> parseFailedRule(const QString &value, QString *error)
{
    // The accepted words come from failedRuleName, which also supplies what is written to the
    // `failed` column and what readSeries compares with, so the three agree.
    if (value == failedRuleName(true))
        return true;
    if (value == failedRuleName(false))
        return false;
    *error = value.isEmpty() ? QStringLiteral("--failed needs a value: retry or spend")
                             : QStringLiteral("--failed=%1: give retry (the number of a press not «Готово» goes to the "
                                              "next press of the same bench) or spend (it is used up)")
                                   .arg(value);
    return std::nullopt;
}

QString seriesRuleSetText(const QString &name, bool retry)
{
    // The name is put into the chosen sentence alone; the closing sentence, with its line break,
    // is appended afterwards for both rules.
    return (retry ? QStringLiteral("Series %1: the number of a press not «Готово» now goes again to the next press "
                                   "of the same bench.")
                  : QStringLiteral("Series %1: the number of a press not «Готово» is now spent."))
               .arg(name)
        + QStringLiteral(" The benches follow it from the next block they take, or their next start.\n");
}

namespace {

// The journal's tables, made or brought up to date first, for a series to
// be made or changed; closed, with why, where they cannot be.
QSqlDatabase openSeriesTables(const JournalTarget &target, const ScopedConnection &connection, QString *why)
{
    QSqlDatabase db = openJournalDatabase(target, connection.name(), CreateWaitMs, why);
    // A journal that did not open keeps the reason already in `why`; the tables are prepared only
    // on an open one.
    if (db.isOpen() && !prepareJournal(db, why)) {
        *why = QStringLiteral("its tables could not be made or brought up to date: ") + *why;
        // Closing is how the failure reaches the callers, which look at isOpen() alone.
        db.close();
    }
    return db;
}

} // namespace

bool setSeriesRule(const JournalTarget &target, const QString &name, bool retry, QString *error)
{
    // Declared before the database and the query, so it is destroyed after them: Qt wants no
    // handle of a connection in use when that connection is removed.
    const ScopedConnection connection(QStringLiteral("series"));
    const auto fail = [&](const QString &why) {
        *error = target.display() + QStringLiteral(": ") + why;
        return false;
    };
    QString why;
    // Preparing the tables matters for an older journal too: the `failed` column that the update
    // writes is read only from version 5 on.
    QSqlDatabase db = openSeriesTables(target, connection, &why);
    if (!db.isOpen())
        return fail(why);
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE board_series SET failed = ? WHERE name = ?"));
    update.addBindValue(failedRuleName(retry));
    update.addBindValue(name);
    if (!update.exec()) {
        const QSqlError failed = update.lastError();
        // 42501 is PostgreSQL's code for insufficient privilege. The update writes one column, so
        // the advice names a grant on that column alone.
        if (failed.nativeErrorCode() == u"42501")
            return fail(QStringLiteral("this role may not change a series: %1; change it as the tables' owner, or "
                                       "GRANT UPDATE (failed) ON board_series to this role")
                            .arg(sqlErrorText(failed)));
        return fail(sqlErrorText(failed));
    }
    // An update that matches no row is no error in SQL, so an unknown name shows only in the
    // count. Rows are counted as matched, not as altered: setting the rule that a series has
    // already still succeeds.
    if (update.numRowsAffected() < 1)
        return fail(QStringLiteral("no series %1 (morvelt --series lists them)").arg(name));
    return true;
}

bool createSeries(const JournalTarget &target, const NewSeries &series, qint64 nowMs, QString *error)
{
    const ScopedConnection connection(QStringLiteral("series"));
    const auto fail = [&](const QString &why) {
        *error = target.display() + QStringLiteral(": ") + why;
        return false;
    };
    QString why;
    QSqlDatabase db = openSeriesTables(target, connection, &why);
    if (!db.isOpen())
        return fail(why);
    // The return value says whether the query worked, and `found` whether the name is there; on
    // failure `why` holds the reason and `found` is left as it was.
    const auto exists = [&](bool *found) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT count(*) FROM board_series WHERE name = ?"));
        query.addBindValue(series.name);
        if (!query.exec() || !query.next()) {
            why = sqlErrorText(query.lastError());
            return false;
        }
        *found = query.value(0).toInt() > 0;
        return true;
    };
    bool found = false;
    if (!exists(&found))
        return fail(why);
    const QString already = QStringLiteral("there is a series %1 already; a series is made once (see morvelt "
                                           "--series=%1)")
                                .arg(series.name);
    // This look ahead gives the plain message in the usual case. It does not keep another from
    // inserting the name before the insert below, which is why the question is asked again when
    // that fails.
    if (found)
        return fail(already);
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO board_series (name, first_number, last_number, next_number, block_size,"
                                  " created_ms, failed) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // The values are bound by position and must stay in the order of the column list. `first`
    // stands there twice, as the first number and as the next free one, since a new series has
    // given out nothing.
    for (const QVariant &value : QVariantList{series.name, series.first, series.last, series.first, series.blockSize,
                                              nowMs, failedRuleName(series.retry)})
        insert.addBindValue(value);
    if (insert.exec())
        return true;
    // The error is copied before the query is finished and another one runs. If the second look-up
    // fails or finds no such name, this first error is the one reported.
    const QSqlError failed = insert.lastError();
    insert.finish();
    // Made by another at the same moment.
    if (exists(&found) && found)
        return fail(already);
    if (failed.nativeErrorCode() == u"42501")
        return fail(QStringLiteral("this role may not make a series: %1; make it as the tables' owner, or GRANT "
                                   "INSERT ON board_series to this role")
                        .arg(sqlErrorText(failed)));
    return fail(sqlErrorText(failed));
}

namespace {

// The series as a table of aligned columns, a row each.
QString seriesTable(const QList<BoardSeries> &all)
{
    // The headings are the table's first row, so they count towards the widths; their order must
    // match the cells appended for a series below.
    const QStringList head{QStringLiteral("series"),    QStringLiteral("first"), QStringLiteral("last"),
                           QStringLiteral("next free"), QStringLiteral("left"),  QStringLiteral("block"),
                           QStringLiteral("failed"),    QStringLiteral("made")};
    QList<QStringList> table{head};
    // The next free number lies one past the last when a series is used up. For 1001 to 1100 with
    // 1041 next, 1100 - 1041 + 1 = 60 are left; with 1101 next, the column shows a dash and 0 are
    // left.
    for (const BoardSeries &series : all)
        table.append({series.name, QString::number(series.first), QString::number(series.last),
                      series.next > series.last ? QStringLiteral("-") : QString::number(series.next),
                      QString::number(series.last - series.next + 1), QString::number(series.blockSize),
                      failedRuleName(series.retry), localTime(series.createdMs)});
    QList<qsizetype> widths(head.size(), 0);
    for (const QStringList &row : std::as_const(table))
        for (qsizetype i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], row[i].size());
    QString text;
    for (const QStringList &row : std::as_const(table)) {
        QString line;
        // Names are aligned left and the other columns right; the blanks that this leaves at the
        // end of the line are trimmed.
        for (qsizetype i = 0; i < row.size(); ++i)
            line += (i == 0 ? row[i].leftJustified(widths[i]) : row[i].rightJustified(widths[i])) + QStringLiteral("  ");
        text += line.trimmed() + u'\n';
    }
    return text;
}

// The series that `name` names, or every one where it is empty. A journal
// from before the rule for failed presses spends their numbers.
bool readSeries(Reading &reading, const QString &name, QList<BoardSeries> *all, QString *error)
{
    const bool one = !name.isEmpty();
    // The name is bound as a value, and only fixed text is put into the statement. For older
    // tables the constant 'spend' takes the place of the missing column, so that a row has seven
    // values either way and index 6 can be read.
    return reading.rows(QStringLiteral("SELECT name, first_number, last_number, next_number, block_size, created_ms, %2"
                                       " FROM board_series%1 ORDER BY name")
                            .arg(one ? QStringLiteral(" WHERE name = ?") : QString(),
                                 reading.version() >= 5 ? QStringLiteral("failed") : QStringLiteral("'spend'")),
                        one ? QVariantList{name} : QVariantList{},
                        [&](const QSqlQuery &row) {
                            all->append({row.value(0).toString(), row.value(1).toLongLong(), row.value(2).toLongLong(),
                                         row.value(3).toLongLong(), row.value(4).toInt(), row.value(5).toLongLong(),
                                         row.value(6).toString() == failedRuleName(true)});
                        },
                        error);
}

// One series' blocks, each with its numbers, host, user and time, and how
// many of its numbers are on presses.
bool seriesDetail(Reading &reading, const BoardSeries &series, QString *text, QString *error)
{
    // The blocks' lines are gathered apart because the heading above them carries totals known
    // only after the last row.
    QString blocks;
    qint64 given = 0, count = 0;
    if (!reading.rows(QStringLiteral("SELECT first_number, last_number, host, user_name, reserved_ms FROM"
                                     " board_blocks WHERE series = ? ORDER BY first_number"),
                      {series.name},
                      [&](const QSqlQuery &row) {
                          const qint64 first = row.value(0).toLongLong(), last = row.value(1).toLongLong();
                          // Host, user and time go in by one call of arg, so a percent sign and
                          // digit within a host or user name is not taken for a place to fill.
                          blocks += QStringLiteral("  %1…%2  %3  %4  %5\n")
                                        .arg(first)
                                        .arg(last)
                                        .arg(row.value(2).toString(), row.value(3).toString(),
                                             localTime(row.value(4).toLongLong()));
                          // Both ends belong to the block: 1001 to 1020 is 20 numbers.
                          given += last - first + 1;
                          ++count;
                      },
                      error))
        return false;
    *text += QStringLiteral("\nBlocks given out: %1, %2 numbers\n").arg(count).arg(given) + blocks;
    // Through the index of the board numbers: a range of them.
    qint64 presses = 0, numbers = 0;
    // The two counts part where a number is used again: 1001 on two presses and 1002 on one make 3
    // presses and 2 numbers. The series is asked for beside the range because ranges may overlap:
    // createSeries compares names, not numbers.
    if (!reading.rows(QStringLiteral("SELECT count(*), count(DISTINCT board_number) FROM presses"
                                     " WHERE board_number >= ? AND board_number <= ? AND board_series = ?"),
                      {series.first, series.last, series.name},
                      [&](const QSqlQuery &row) {
                          presses = row.value(0).toLongLong();
                          numbers = row.value(1).toLongLong();
                      },
                      error))
        return false;
    *text += QStringLiteral("\nOn presses: %1 of its numbers, on %2 presses\n").arg(numbers).arg(presses);
    return true;
}

} // namespace

bool listSeries(const JournalTarget &target, const QString &name, QByteArray *out, QString *error)
{
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    // Without a name, tables that know no series are a valid answer and the call succeeds; asking
    // for one by name there is an error, below.
    if (reading.version() < 3 && name.isEmpty()) {
        *out = QStringLiteral("No series: the journal's tables are of version %1, from before board numbers.\n")
                   .arg(reading.version())
                   .toUtf8();
        return true;
    }
    if (reading.version() < 3) {
        *error = QStringLiteral("%1: no series: its tables are of version %2, from before board numbers")
                     .arg(target.display())
                     .arg(reading.version());
        return false;
    }
    QList<BoardSeries> all;
    if (!readSeries(reading, name, &all, error))
        return false;
    // An empty list is an error only for a named series; this also makes sure that all.first()
    // below has an element.
    if (!name.isEmpty() && all.isEmpty()) {
        *error = QStringLiteral("%1: no series %2 (morvelt --series lists them)").arg(target.display(), name);
        return false;
    }
    QString text = all.isEmpty()
        ? QStringLiteral("No series yet: morvelt --new-series=NAME --from=FIRST --to=LAST makes one.\n")
        : seriesTable(all);
    // `out` is written after this last reading, so a failure in the details leaves no partial
    // listing behind.
    if (!name.isEmpty() && !seriesDetail(reading, all.first(), &text, error))
        return false;
    *out = text.toUtf8();
    return true;
}

} // namespace morvelt
