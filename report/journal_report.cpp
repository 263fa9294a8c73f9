/*
 * Writes the report of a journal, as text or as CSV, from one Reading. journalReport opens it, has
 * csvReport or textReport fill a local text, and sets *out only at the end, so that a failure
 * half-way leaves *out as it was. For the text form the groups are read first, the board yields
 * are worked out from them, and the groups are then put in order and printed while their totals
 * add up. The spool's count comes last and cannot fail the report.
 */
#include "report/journal_report.h"

#include "journal/journal_database.h"
#include "journal/scoped_connection.h"
#include "report/csv_report.h"
#include "report/journal_reading.h"
#include "report/local_time.h"
#include "report/postgres_report.h"
#include "report/report_parts.h"
#include "report/report_groups.h"
#include "report/report_statements.h"
#include "report/report_yields.h"
#include "report/sqlite_report.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace morvelt {

namespace {

// Boards as runs of numbers that follow one another, in the order of their
// series and numbers: LN2-001001…LN2-001040 (40), LN2-001043.
QString boardRuns(QList<BoardRun> runs)
{
    // Sorted in the function's own copy. Runs are only put in order here, not joined: 1 to 3 and 4
    // to 6 stay two runs.
    std::sort(runs.begin(), runs.end(), [](const BoardRun &a, const BoardRun &b) {
        return a.series != b.series ? a.series < b.series : a.first < b.first;
    });
    const auto shown = [](qint64 number, const QString &label) {
        return label.isEmpty() ? QString::number(number) : label;
    };
    QStringList texts;
    // A single board is shown alone, without a count. A run from 7 to 9 with no labels reads 7…9
    // (3), as both ends are counted.
    for (const BoardRun &run : std::as_const(runs))
        texts << (run.first == run.last ? shown(run.first, run.firstLabel)
                                        : QStringLiteral("%1…%2 (%3)")
                                              .arg(shown(run.first, run.firstLabel), shown(run.last, run.lastLabel))
                                              .arg(run.last - run.first + 1));
    return texts.join(QStringLiteral(", "));
}

// The most frequent first.
QList<std::pair<QString, qint64>> byCount(const QHash<QString, qint64> &counts)
{
    // A QHash has no order to rely on, so equal counts are sorted by their text, and the same
    // journal prints the same report each time.
    QList<std::pair<QString, qint64>> sorted;
    for (auto count = counts.cbegin(); count != counts.cend(); ++count)
        sorted.append({count.key(), count.value()});
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return sorted;
}

// Appends to *text, so that the groups follow one another. The counts of presses and of those done
// are printed even at 0; the lines for aborted, interrupted and refused runs are left out at 0.
void printGroup(const GroupKey &key, const Group &group, const BoardYield &yield, QString *text)
{
    *text += key.folder + u'\n';
    *text += QStringLiteral("  firmware SHA-256 ") + (key.sha256.isEmpty() ? QStringLiteral("(none)") : key.sha256)
        + u'\n';
    *text += QStringLiteral("  bench %1, user %2\n").arg(benchText(key.host, key.bench), key.user);
    *text += QStringLiteral("  from %1 to %2\n").arg(localTime(group.firstMs), localTime(group.lastMs));
    // The count is padded to 8 places, so 42 has six blanks before it and the numbers line up. The
    // message goes in last, so a percent sign in it is not taken for a place marker.
    const auto line = [&](const QString &what, qint64 count) {
        *text += QStringLiteral("  %1  %2\n").arg(count, 8).arg(what);
    };
    line(QStringLiteral("presses"), group.presses);
    line(doneText(), group.done);
    for (const auto &[message, count] : byCount(group.errors))
        line(message, count);
    if (group.aborted > 0)
        line(QStringLiteral("runs aborted"), group.aborted);
    if (group.interrupted > 0)
        line(QStringLiteral("runs interrupted (Morvelt was killed)"), group.interrupted);
    if (group.refused > 0)
        line(QStringLiteral("refused, nothing ran"), group.refused);
    // Indented further, as these break down the refused count above rather than add to it.
    for (const auto &[message, count] : byCount(group.refusals))
        line(QStringLiteral("  ") + message, count);
    if (yield.boards > 0)
        for (const QString &yieldLine : boardYieldLines(yield))
            *text += QStringLiteral("  ") + yieldLine + u'\n';
    if (!group.boards.isEmpty())
        *text += QStringLiteral("  boards: ") + boardRuns(group.boards) + u'\n';
    if (!group.notDone.isEmpty())
        *text += QStringLiteral("  boards not «Готово»: ") + boardRuns(group.notDone) + u'\n';
    *text += u'\n';
}

bool textReport(const JournalTarget &target, Reading &reading, const ReportRequest &request, QString *text,
                QString *error)
{
    // Grouped as they are read; here only put in order and printed.
    Groups groups;
    // Both readers fill the same Groups, so what follows does not depend on the kind of journal.
    if (!(reading.sqlite() ? readSqliteGroups(target, reading.version(), request, &groups, error)
                           : readPostgresGroups(target, reading, request, &groups, error)))
        return false;
    const BoardYields yields = boardYields(groups);
    // Returns before the totals, so that an empty journal prints this line alone, without sums of
    // 0.
    if (groups.empty()) {
        *text = QStringLiteral("No presses on record.\n\n");
        return true;
    }
    // Pointers into `groups`, which must therefore not change until the last group is printed.
    std::vector<std::pair<const GroupKey *, Group *>> order;
    for (auto &[key, group] : groups)
        order.emplace_back(&key, &group);
    // By the first press of each group, the oldest on top. Groups that began in the same
    // millisecond keep the order they have in `groups`.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second->firstMs < b.second->firstMs; });
    qint64 presses = 0, done = 0, refused = 0;
    BoardYield all;
    for (const auto &[key, group] : order) {
        // A group without an entry counts as zeros; printGroup then leaves its yield lines out.
        const BoardYield yield = yields.count(*key) ? yields.at(*key) : BoardYield{};
        printGroup(*key, *group, yield, text);
        // The counts are summed, and the overall yield is taken from the sums, not averaged over
        // the groups: 9 of 10 boards and 50 of 100 make 59 of 110.
        all.boards += yield.boards;
        all.attempts += yield.attempts;
        all.firstPass += yield.firstPass;
        all.final += yield.final;
        presses += group->presses;
        done += group->done;
        refused += group->refused;
    }
    *text += QStringLiteral("In all: %1 presses, %2 «Готово»%3.\n")
                 .arg(presses)
                 .arg(done)
                 .arg(refused > 0 ? QStringLiteral(", %1 refused (nothing ran)").arg(refused) : QString());
    // Without a numbered board there is nothing to take a yield of, so the line is left out.
    if (all.boards > 0)
        *text += QStringLiteral("Boards: %1, in %2 attempts; first-pass yield %3, final yield %4.\n")
                     .arg(all.boards)
                     .arg(all.attempts)
                     .arg(yieldText(all.firstPass, all.boards), yieldText(all.final, all.boards));
    return true;
}

} // namespace

// How many records wait in the spool at `path`: 0 where there is no file, and -1, with why, where
// it cannot be read.
int spoolWaiting(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path))
        return 0;
    JournalTarget file;
    file.path = path;
    // Declared before the database handle and the query, so it is destroyed after them: Qt wants
    // both gone before their connection is removed.
    const ScopedConnection connection(QStringLiteral("spool-count"));
    QSqlDatabase db = openJournalForReading(file, connection.name(), error);
    if (!db.isOpen())
        return -1;
    QSqlQuery query(db);
    // Asked first, because counting a table that is not there would be an error, while a file
    // without a spool table just has nothing waiting.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'spool'"))
        || !query.next()) {
        *error = sqlErrorText(query.lastError());
        return -1;
    }
    if (query.value(0).toInt() == 0)
        return 0;
    if (!query.exec(QStringLiteral("SELECT count(*) FROM spool")) || !query.next()) {
        *error = sqlErrorText(query.lastError());
        return -1;
    }
    return query.value(0).toInt();
}

// The overload below ends here too, so both go through the same checks. False leaves *out
// untouched.
bool journalReport(const JournalTarget &target, const ReportRequest &request, QByteArray *out, QString *error)
{
    // Whatever it reads is checked as it is read: a page found damaged fails
    // it whole, and nothing is printed.
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    QString text;
    const bool csv = request.form != ReportRequest::Form::Text;
    if (!(csv ? csvReport(reading, request, &text, error) : textReport(target, reading, request, &text, error)))
        return false;
    // In the text form only, as a sentence behind the rows would break the CSV.
    if (!csv && !request.spoolPath.isEmpty()) {
        QString why;
        const int waiting = spoolWaiting(request.spoolPath, &why);
        // A spool that cannot be read becomes a sentence of the report, with its reason, and the
        // call still succeeds: the journal itself was read whole.
        text += waiting < 0 ? QStringLiteral("This PC's spool (%1) could not be read: %2.\n").arg(request.spoolPath, why)
                            : QStringLiteral("Records of this PC still only in its spool, not yet in the journal: %1.\n")
                                  .arg(waiting);
    }
    *out = text.toUtf8();
    return true;
}

// The short form, for a caller that has just a first day. It names no spool, and hands the rest to
// the overload above.
bool journalReport(const JournalTarget &target, std::optional<QDate> since, bool csv, QByteArray *out,
                   QString *error)
{
    ReportRequest request;
    request.form = csv ? ReportRequest::Form::Csv : ReportRequest::Form::Text;
    // Counted from the start of that day in this PC's time zone, not in UTC. Without a date,
    // fromMs stays as ReportRequest sets it.
    if (since)
        request.fromMs = since->startOfDay().toMSecsSinceEpoch();
    return journalReport(target, request, out, error);
}

} // namespace morvelt
