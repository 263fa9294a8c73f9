/*
 * Reads the figures of the line from the journal in one pass over a set of statements. A
 * LineReading first finds the earliest and latest press of the request, because the statements
 * carry the local time offsets in force between them, and only then builds the statements.
 * readLineFigures runs them one after another through that reading and fills a LineFigures,
 * stopping at the first that fails. The small naming helpers turn hosts, firmware and local day or
 * hour counts into the words a reader sees.
 */
#include "report/line_figures.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace morvelt {

namespace {

// The presses of the request: a condition on table `p`, and its values.
std::pair<QString, QVariantList> narrowing(const ReportRequest &request)
{
    // Each condition adds its '?' and its value together, so the two lists stay in the same order.
    // The range is half-open: a press started exactly at untilMs is left out. The folder must
    // match in full; folders below it do not count.
    QStringList conditions;
    QVariantList values;
    if (request.fromMs) {
        conditions << QStringLiteral("p.started_ms >= ?");
        values << *request.fromMs;
    }
    if (request.untilMs) {
        conditions << QStringLiteral("p.started_ms < ?");
        values << *request.untilMs;
    }
    if (!request.folder.isEmpty()) {
        conditions << QStringLiteral("p.folder = ?");
        values << request.folder;
    }
    // With no bounds at all, "1 = 1" keeps the text valid after a WHERE.
    return {conditions.isEmpty() ? QStringLiteral("1 = 1") : conditions.join(QStringLiteral(" AND ")), values};
}

} // namespace

// ok() turns true only at the very end, so a failed connection or query leaves it false with
// `error` for the caller to report. Check it before calling rows().
LineReading::LineReading(const JournalTarget &target, const ReportRequest &request, QString *error)
    : m_reading(target, error)
{
    if (!m_reading.ok())
        return;
    const auto [where, values] = narrowing(request);
    m_values = values;
    // The local time zone's offsets in force over the presses read.
    qint64 fromMs = request.fromMs.value_or(0), untilMs = request.untilMs.value_or(0);
    bool any = false;
    if (!m_reading.rows(QStringLiteral("SELECT min(p.started_ms), max(p.started_ms) FROM presses p WHERE ") + where,
                        values,
                        [&](const QSqlQuery &row) {
                            // min() over no presses still returns one row, with NULL in it.
                            any = !row.value(0).isNull();
                            if (!any)
                                return;
                            fromMs = row.value(0).toLongLong();
                            // One past the last start, to make the end exclusive as in the
                            // request.
                            untilMs = row.value(1).toLongLong() + 1;
                            m_firstMs = fromMs;
                            m_lastMs = row.value(1).toLongLong();
                        },
                        error))
        return;
    // With no press the statements are still built, over a token range, and simply find nothing.
    if (!any)
        untilMs = fromMs + 1;
    // An end a while after the last start: a press lasts minutes at most.
    untilMs += 86'400'000;
    // The day added above matters here: ended_ms is converted with the same expression as
    // started_ms, and may lie past the last start.
    m_statements = lineStatements(m_reading.version(), where, [&](const QString &column) {
        return localTimeExpression(column, fromMs, untilMs);
    });
    m_ok = true;
}

bool LineReading::rows(QString LineStatements::*statement, const std::function<void(const QSqlQuery &)> &take,
                       QString *error)
{
    // The same values fit each of the statements, because each contains the condition exactly
    // once.
    return m_reading.rows(m_statements.*statement, m_values, take, error);
}

QString benchName(const QString &host, int bench)
{
    // A negative bench means none is known, as in journals older than version 3; then the host
    // stands alone. Otherwise host PC7 with bench 2 gives "PC7 #2".
    return bench >= 0 ? QStringLiteral("%1 #%2").arg(host).arg(bench) : host;
}

QString firmwareName(const QString &path, const QString &sha256)
{
    const QString file = path.isEmpty() ? QStringLiteral("(no file)") : QFileInfo(path).fileName();
    return sha256.isEmpty() ? file : QStringLiteral("%1 (%2…)").arg(file, sha256.left(8));
}

QDate localDay(qint64 day)
{
    return QDate(1970, 1, 1).addDays(day);
}

QString localHourText(qint64 hour)
{
    // Hour 32 is day 1, hour 8, and reads "02.01 08:00".
    return localDay(hour / 24).toString(QStringLiteral("dd.MM ")) + QStringLiteral("%1:00").arg(hour % 24, 2, 10, QLatin1Char('0'));
}

// Adds to `figures` without clearing it, so pass a fresh one. After a false return it may hold
// part of the rows.
bool readLineFigures(const JournalTarget &target, const ReportRequest &request, LineFigures *figures,
                     QString *error)
{
    LineReading reading(target, request, error);
    if (!reading.ok())
        return false;
    const auto number = [](const QSqlQuery &row, int column) { return row.value(column).toLongLong(); };
    const auto text = [](const QSqlQuery &row, int column) { return row.value(column).toString(); };
    bool read = reading.rows(
        &LineStatements::days,
        [&](const QSqlQuery &row) {
            // Totals are summed from the daily rows. A board is counted only in the row of its
            // first attempt, so one pressed on three days still adds 1 to boards. Refusals are
            // counted apart and are not among the presses.
            figures->presses += number(row, 5);
            figures->refusals += number(row, 6);
            figures->done += number(row, 7);
            figures->boards += number(row, 8);
            figures->firstPass += number(row, 9);
            figures->final += number(row, 10);
        },
        error);
    // Each further statement runs only if those before it succeeded, so `error` keeps the first
    // failure.
    read = read
        && reading.rows(
            &LineStatements::hours,
            [&](const QSqlQuery &row) {
                figures->hours.append({number(row, 0), text(row, 1), int(number(row, 2)), number(row, 3),
                                       number(row, 4), number(row, 5)});
            },
            error);
    read = read
        && reading.rows(
            &LineStatements::causes,
            [&](const QSqlQuery &row) { figures->causes.append({number(row, 0) != 0, text(row, 1), number(row, 2)}); },
            error);
    read = read
        && reading.rows(
            &LineStatements::attempts,
            [&](const QSqlQuery &row) { figures->attempts.append({number(row, 0), number(row, 1)}); }, error);
    read = read
        && reading.rows(
            &LineStatements::times,
            [&](const QSqlQuery &row) {
                figures->times.append({text(row, 0), int(number(row, 1)), text(row, 2), text(row, 3), number(row, 4),
                                       number(row, 5), number(row, 6)});
            },
            error);
    read = read
        && reading.rows(
            &LineStatements::undone,
            [&](const QSqlQuery &row) {
                figures->undone.append({text(row, 0), number(row, 1), text(row, 2), number(row, 3), number(row, 4),
                                        text(row, 5), text(row, 6), int(number(row, 7))});
            },
            error);
    if (!read)
        return false;
    figures->firstMs = reading.firstMs();
    figures->lastMs = reading.lastMs();
    // Causes of equal counts by their text, the same whichever database
    // collates them.
    std::stable_sort(figures->causes.begin(), figures->causes.end(), [](const auto &a, const auto &b) {
        // Kind goes before count: a failure seen once stands ahead of a refusal seen fifty times.
        if (a.refusal != b.refusal)
            return !a.refusal;
        return a.presses != b.presses ? a.presses > b.presses : a.cause < b.cause;
    });
    return true;
}

} // namespace morvelt
