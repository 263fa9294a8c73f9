#include "report/journal_report.h"

#include "journal/journal_database.h"
#include "journal/scoped_connection.h"
#include "report/csv_report.h"
#include "report/journal_reading.h"
#include "report/local_time.h"
#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>

namespace morvelt {

namespace {

// A board number that begins or ends a run of numbers that follow one
// another, as the database found it.
struct RunEnd
{
    QString series;
    qint64 number;
    QString label;
    bool starts, ends;
};

// Boards as runs of numbers that follow one another, in the order of their
// series and numbers: LN2-001001…LN2-001040 (40), LN2-001043.
QString boardRuns(QList<RunEnd> ends)
{
    // A number pressed more than once may come twice, once beginning its run
    // and once ending it: the beginning first.
    std::sort(ends.begin(), ends.end(), [](const RunEnd &a, const RunEnd &b) {
        if (a.series != b.series)
            return a.series < b.series;
        return a.number != b.number ? a.number < b.number : a.starts && !b.starts;
    });
    const auto shown = [](const RunEnd &end) { return end.label.isEmpty() ? QString::number(end.number) : end.label; };
    QStringList runs;
    const RunEnd *first = nullptr;
    for (const RunEnd &end : std::as_const(ends)) {
        if (end.starts)
            first = &end;
        if (!end.ends || !first)
            continue;
        runs << (first->number == end.number
                     ? shown(*first)
                     : QStringLiteral("%1…%2 (%3)").arg(shown(*first), shown(end)).arg(end.number - first->number + 1));
        first = nullptr;
    }
    return runs.join(QStringLiteral(", "));
}

// A group of the text report: one bench's run of one firmware.
struct GroupKey
{
    QString folder, sha256, host;
    int bench;
    QString user;
    auto tie() const { return std::tie(folder, sha256, host, bench, user); }
    bool operator<(const GroupKey &other) const { return tie() < other.tie(); }
};

struct Group
{
    qint64 firstMs = std::numeric_limits<qint64>::max();
    qint64 lastMs = std::numeric_limits<qint64>::min();
    qint64 presses = 0;
    qint64 done = 0;
    qint64 aborted = 0;     // ended by the user, by closing or by a signal
    qint64 interrupted = 0; // cut short by Morvelt being killed
    qint64 refused = 0;     // nothing ran
    QList<std::pair<QString, qint64>> errors;
    QList<std::pair<QString, qint64>> refusals;
    QList<RunEnd> boards;
    QList<RunEnd> notDone;
};

using Groups = std::map<GroupKey, Group>;

// The groups as the database finds them: each statement's rows begin with
// the group's key.
bool readGroups(Reading &reading, const ReportRequest &request, Groups *groups, QString *error)
{
    const Narrowing narrowed = narrowing(request);
    const ReportStatements statements = reportStatements(reading.version(), narrowed.where);
    const auto groupOf = [&](const QSqlQuery &row) -> Group & {
        return (*groups)[GroupKey{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                                  row.value(3).toInt(), row.value(4).toString()}];
    };
    const auto counts = [&](const QSqlQuery &row) {
        Group &group = groupOf(row);
        group.firstMs = row.value(5).toLongLong();
        group.lastMs = row.value(6).toLongLong();
        group.presses = row.value(7).toLongLong();
        group.done = row.value(8).toLongLong();
        group.aborted = row.value(9).toLongLong();
        group.interrupted = row.value(10).toLongLong();
        group.refused = row.value(11).toLongLong();
    };
    const auto errors = [&](const QSqlQuery &row) {
        Group &group = groupOf(row);
        (row.value(5).toInt() ? group.refusals : group.errors)
            .append({row.value(6).toString().replace(u'\n', u' '), row.value(7).toLongLong()});
    };
    const auto runEnds = [&](const QString &statement, QList<RunEnd> Group::*into) {
        return statement.isEmpty()
            || reading.rows(
                   statement, narrowed.values,
                   [&](const QSqlQuery &row) {
                       (groupOf(row).*into)
                           .append({row.value(5).toString(), row.value(6).toLongLong(), row.value(7).toString(),
                                    row.value(8).toBool(), row.value(9).toBool()});
                   },
                   error);
    };
    return reading.rows(statements.groups, narrowed.values, counts, error)
        && reading.rows(statements.errors, narrowed.values + QVariantList{QStringLiteral("error")} + narrowed.values,
                        errors, error)
        && runEnds(statements.boards, &Group::boards) && runEnds(statements.boardsNotDone, &Group::notDone);
}

// The most frequent first.
void sortByCount(QList<std::pair<QString, qint64>> *counts)
{
    std::sort(counts->begin(), counts->end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
}

void printGroup(const GroupKey &key, Group &group, QString *text)
{
    sortByCount(&group.errors);
    sortByCount(&group.refusals);
    *text += key.folder + u'\n';
    *text += QStringLiteral("  firmware SHA-256 ") + (key.sha256.isEmpty() ? QStringLiteral("(none)") : key.sha256)
        + u'\n';
    *text += QStringLiteral("  bench %1, user %2\n").arg(benchText(key.host, key.bench), key.user);
    *text += QStringLiteral("  from %1 to %2\n").arg(localTime(group.firstMs), localTime(group.lastMs));
    const auto line = [&](const QString &what, qint64 count) {
        *text += QStringLiteral("  %1  %2\n").arg(count, 8).arg(what);
    };
    line(QStringLiteral("presses"), group.presses);
    line(doneText(), group.done);
    for (const auto &[message, count] : std::as_const(group.errors))
        line(message, count);
    if (group.aborted > 0)
        line(QStringLiteral("runs aborted"), group.aborted);
    if (group.interrupted > 0)
        line(QStringLiteral("runs interrupted (Morvelt was killed)"), group.interrupted);
    if (group.refused > 0)
        line(QStringLiteral("refused, nothing ran"), group.refused);
    for (const auto &[message, count] : std::as_const(group.refusals))
        line(QStringLiteral("  ") + message, count);
    if (!group.boards.isEmpty())
        *text += QStringLiteral("  boards: ") + boardRuns(group.boards) + u'\n';
    if (!group.notDone.isEmpty())
        *text += QStringLiteral("  boards not «Готово»: ") + boardRuns(group.notDone) + u'\n';
    *text += u'\n';
}

bool textReport(Reading &reading, const ReportRequest &request, QString *text, QString *error)
{
    // Grouped by the database; here only put in order and printed.
    Groups groups;
    if (!readGroups(reading, request, &groups, error))
        return false;
    if (groups.empty()) {
        *text = QStringLiteral("No presses on record.\n\n");
        return true;
    }
    std::vector<std::pair<const GroupKey *, Group *>> order;
    for (auto &[key, group] : groups)
        order.emplace_back(&key, &group);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second->firstMs < b.second->firstMs; });
    qint64 presses = 0, done = 0, refused = 0;
    for (const auto &[key, group] : order) {
        printGroup(*key, *group, text);
        presses += group->presses;
        done += group->done;
        refused += group->refused;
    }
    *text += QStringLiteral("In all: %1 presses, %2 «Готово»%3.\n")
                 .arg(presses)
                 .arg(done)
                 .arg(refused > 0 ? QStringLiteral(", %1 refused (nothing ran)").arg(refused) : QString());
    return true;
}

// UTF-16LE behind its byte order mark.
QByteArray utf16WithMark(const QString &text)
{
    QByteArray bytes(2 * (text.size() + 1), Qt::Uninitialized);
    bytes[0] = char(0xff);
    bytes[1] = char(0xfe);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        bytes[2 + 2 * i] = char(unit & 0xff);
        bytes[3 + 2 * i] = char(unit >> 8);
    }
    return bytes;
}

} // namespace

int spoolWaiting(const QString &path, QString *error)
{
    if (!QFileInfo::exists(path))
        return 0;
    JournalTarget file;
    file.path = path;
    const ScopedConnection connection(QStringLiteral("spool-count"));
    QSqlDatabase db = openJournalForReading(file, connection.name(), error);
    if (!db.isOpen())
        return -1;
    QSqlQuery query(db);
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

bool journalReport(const JournalTarget &target, const ReportRequest &request, QByteArray *out, QString *error)
{
    // Whatever it reads is checked as it is read: a page found damaged fails
    // it whole, and nothing is printed.
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    QString text;
    const bool csv = request.form != ReportRequest::Form::Text;
    if (!(csv ? csvReport(reading, request, &text, error) : textReport(reading, request, &text, error)))
        return false;
    if (request.form == ReportRequest::Form::Spreadsheet) {
        *out = utf16WithMark(text);
        return true;
    }
    if (!csv && !request.spoolPath.isEmpty()) {
        QString why;
        const int waiting = spoolWaiting(request.spoolPath, &why);
        text += waiting < 0 ? QStringLiteral("This PC's spool (%1) could not be read: %2.\n").arg(request.spoolPath, why)
                            : QStringLiteral("Records of this PC still only in its spool, not yet in the journal: %1.\n")
                                  .arg(waiting);
    }
    *out = text.toUtf8();
    return true;
}

bool journalReport(const JournalTarget &target, std::optional<QDate> since, bool csv, QByteArray *out,
                   QString *error)
{
    ReportRequest request;
    request.form = csv ? ReportRequest::Form::Csv : ReportRequest::Form::Text;
    if (since)
        request.fromMs = since->startOfDay().toMSecsSinceEpoch();
    return journalReport(target, request, out, error);
}

} // namespace morvelt
