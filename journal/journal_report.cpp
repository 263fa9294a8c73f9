#include "journal_report.h"

#include "ascii_text.h"
#include "journal_database.h"
#include "journal_reading.h"
#include "report_statements.h"
#include "scoped_connection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>

namespace morvelt {

namespace {

// A cell that a spreadsheet would run as a formula, or read as one, begins
// with a quote mark instead.
QString formulaSafe(const QString &value)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!value.isEmpty() && formulaStarts.contains(value.front()))
        return u'\'' + value;
    return value;
}

QString csvField(const QString &value, QChar separator)
{
    if (!value.contains(separator) && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A text cell of the spreadsheet form that Excel or Calc would take for a
// number, a date, a time or a truth value (a label 001066, a SHA-256 of
// digits alone or 12e34...) is written as a formula that gives the text as
// it is: ="001066". Only short ones: a formula's text is 255 characters at
// most in Excel, and no spreadsheet takes a longer text for a number.
QString spreadsheetCell(const QString &text)
{
    static const QRegularExpression looksLikeAValue(
        QStringLiteral("^(?:[.,]?[0-9][^\"\t\r\n]*|\\s*(?:true|false|истина|ложь)\\s*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString safe = formulaSafe(text);
    if (safe.size() <= 250 && looksLikeAValue.match(safe).hasMatch())
        return QStringLiteral("=\"") + safe + u'"';
    return csvField(safe, u'\t');
}

QString isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString benchText(const QString &host, int bench)
{
    return bench >= 0 ? QStringLiteral("%1 #%2").arg(host).arg(bench) : host;
}

// The columns that came with version 3, or what they read as in an older
// journal, which has none.
struct Version3Columns
{
    QString series, number, label, bench;
    explicit Version3Columns(int version, const QString &table = {})
    {
        const QString prefix = table.isEmpty() ? QString() : table + u'.';
        const bool there = version >= 3;
        series = there ? prefix + QStringLiteral("board_series") : QStringLiteral("''");
        number = there ? prefix + QStringLiteral("board_number") : QStringLiteral("NULL");
        label = there ? prefix + QStringLiteral("board_label") : QStringLiteral("''");
        bench = there ? prefix + QStringLiteral("bench") : QStringLiteral("-1");
    }
};

// The presses a request is about: a WHERE clause on table `p` and its values.
struct Narrowing
{
    QString where;
    QVariantList values;
};

Narrowing narrowing(const ReportRequest &request, const QString &table)
{
    // Only the bounds given: a range on started_ms would lead the planner to
    // its index, and to every press row, where the whole journal is asked
    // for and the report's index holds all that it reads.
    const QString prefix = table.isEmpty() ? QString() : table + u'.';
    QStringList conditions;
    Narrowing narrowed;
    if (request.fromMs) {
        conditions << prefix + QStringLiteral("started_ms >= ?");
        narrowed.values << *request.fromMs;
    }
    if (request.untilMs) {
        conditions << prefix + QStringLiteral("started_ms < ?");
        narrowed.values << *request.untilMs;
    }
    if (!request.folder.isEmpty()) {
        conditions << prefix + QStringLiteral("folder = ?");
        narrowed.values << request.folder;
    }
    narrowed.where = conditions.isEmpty() ? QStringLiteral("1 = 1") : conditions.join(QStringLiteral(" AND "));
    return narrowed;
}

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

const QString Done = doneText();

bool textReport(Reading &reading, const ReportRequest &request, QString *text, QString *error)
{
    struct Key
    {
        QString folder, sha256, host;
        int bench;
        QString user;
        auto tie() const { return std::tie(folder, sha256, host, bench, user); }
        bool operator<(const Key &other) const { return tie() < other.tie(); }
    };
    struct Group
    {
        qint64 firstMs = std::numeric_limits<qint64>::max();
        qint64 lastMs = std::numeric_limits<qint64>::min();
        qint64 presses = 0;
        qint64 done = 0;
        qint64 aborted = 0;     // ended by the user, by closing or by a signal
        qint64 interrupted = 0; // cut short by Morvelt being killed
        QList<std::pair<QString, qint64>> errors;
        QList<RunEnd> boards;
        QList<RunEnd> notDone;
    };
    // Grouped by the database; here only put in order and printed.
    std::map<Key, Group> groups;
    const Narrowing narrowed = narrowing(request, QStringLiteral("p"));
    const ReportStatements statements = reportStatements(reading.version(), narrowed.where);
    const auto keyOf = [](const QSqlQuery &row) {
        return Key{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(), row.value(3).toInt(),
                   row.value(4).toString()};
    };
    bool read = reading.rows(
        statements.groups, narrowed.values,
        [&](const QSqlQuery &row) {
            Group &group = groups[keyOf(row)];
            group.firstMs = row.value(5).toLongLong();
            group.lastMs = row.value(6).toLongLong();
            group.presses = row.value(7).toLongLong();
            group.done = row.value(8).toLongLong();
            group.aborted = row.value(9).toLongLong();
            group.interrupted = row.value(10).toLongLong();
        },
        error);
    read = read
        && reading.rows(
            statements.errors, narrowed.values + QVariantList{QStringLiteral("error")} + narrowed.values,
            [&](const QSqlQuery &row) {
                groups[keyOf(row)].errors.append({row.value(5).toString().replace(u'\n', u' '), row.value(6).toLongLong()});
            },
            error);
    const auto runEnds = [&](const QString &statement, QList<RunEnd> Group::*into) {
        return statement.isEmpty()
            || reading.rows(
                   statement, narrowed.values,
                   [&](const QSqlQuery &row) {
                       (groups[keyOf(row)].*into)
                           .append({row.value(5).toString(), row.value(6).toLongLong(), row.value(7).toString(),
                                    row.value(8).toBool(), row.value(9).toBool()});
                   },
                   error);
    };
    read = read && runEnds(statements.boards, &Group::boards) && runEnds(statements.boardsNotDone, &Group::notDone);
    if (!read)
        return false;

    std::vector<std::pair<const Key *, Group *>> order;
    for (auto &[key, group] : groups)
        order.emplace_back(&key, &group);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second->firstMs < b.second->firstMs; });
    qint64 presses = 0, done = 0;
    for (const auto &[key, group] : order) {
        std::sort(group->errors.begin(), group->errors.end(), [](const auto &a, const auto &b) {
            return a.second != b.second ? a.second > b.second : a.first < b.first;
        });
        *text += key->folder + u'\n';
        *text += QStringLiteral("  firmware SHA-256 ")
            + (key->sha256.isEmpty() ? QStringLiteral("(none)") : key->sha256) + u'\n';
        *text += QStringLiteral("  bench %1, user %2\n").arg(benchText(key->host, key->bench), key->user);
        *text += QStringLiteral("  from %1 to %2\n").arg(localTime(group->firstMs), localTime(group->lastMs));
        const auto line = [&](const QString &what, qint64 count) {
            *text += QStringLiteral("  %1  %2\n").arg(count, 8).arg(what);
        };
        line(QStringLiteral("presses"), group->presses);
        line(Done, group->done);
        for (const auto &[message, count] : group->errors)
            line(message, count);
        if (group->aborted > 0)
            line(QStringLiteral("runs aborted"), group->aborted);
        if (group->interrupted > 0)
            line(QStringLiteral("runs interrupted (Morvelt was killed)"), group->interrupted);
        if (!group->boards.isEmpty())
            *text += QStringLiteral("  boards: ") + boardRuns(group->boards) + u'\n';
        if (!group->notDone.isEmpty())
            *text += QStringLiteral("  boards not «Готово»: ") + boardRuns(group->notDone) + u'\n';
        *text += u'\n';
        presses += group->presses;
        done += group->done;
    }
    if (groups.empty())
        *text = QStringLiteral("No presses on record.\n\n");
    else
        *text += QStringLiteral("In all: %1 presses, %2 «Готово».\n").arg(presses).arg(done);
    return true;
}

bool csvReport(Reading &reading, const ReportRequest &request, QString *text, QString *error)
{
    const bool spreadsheet = request.form == ReportRequest::Form::Spreadsheet;
    const QChar separator = spreadsheet ? u'\t' : u',';
    *text = journalCsvColumns().join(separator) + QStringLiteral("\r\n");
    const Version3Columns v3(reading.version(), QStringLiteral("p"));
    const Narrowing narrowed = narrowing(request, QStringLiteral("p"));
    enum Kind { Text, Time, Number };
    const QList<Kind> kinds{Text, Time, Time, Number, Text, Text, Text, Text, Text, Text,
                            Text, Text, Text, Number, Number, Number, Text, Number, Text};
    return reading.rows(
        QStringLiteral("SELECT p.id, p.started_ms, p.ended_ms, p.duration_ms, p.host, p.user_name, p.folder,"
                       " p.title, p.command_line, f.path, p.firmware_sha256, p.outcome, p.run_end, p.exit_code,"
                       " p.output_bytes, %1, %2, %3, %4 FROM presses p"
                       " LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0"
                       " WHERE %5 ORDER BY p.started_ms, p.id")
            .arg(v3.bench, v3.series, v3.number, v3.label, narrowed.where),
        narrowed.values,
        [&](const QSqlQuery &row) {
            QStringList fields;
            for (int column = 0; column < kinds.size(); ++column) {
                const QVariant value = row.value(column);
                switch (kinds[column]) {
                case Time:
                    fields << (spreadsheet ? localTime(value.toLongLong()) : isoTime(value.toLongLong()));
                    break;
                case Number:
                    fields << (value.isNull() ? QString() : value.toString());
                    break;
                case Text:
                    fields << (spreadsheet ? spreadsheetCell(value.toString())
                                           : csvField(formulaSafe(value.toString()), separator));
                    break;
                }
            }
            *text += fields.join(separator) + QStringLiteral("\r\n");
        },
        error);
}

} // namespace

std::optional<qint64> parseReportTime(const QString &text, bool until, QString *error)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("«%1» is not a day or a moment: write YYYY-MM-DD, YYYY-MM-DDTHH:MM or "
                                "YYYY-MM-DD HH:MM[:SS], in local time")
                     .arg(text);
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid()) {
        *error = QStringLiteral("%1 is no day of the calendar").arg(text.left(10));
        return std::nullopt;
    }
    if (match.captured(4).isEmpty()) {
        const QDateTime start = (until ? date.addDays(1) : date).startOfDay();
        return start.toMSecsSinceEpoch();
    }
    const bool seconds = !match.captured(6).isEmpty();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), seconds ? match.captured(6).toInt() : 0);
    if (!time.isValid()) {
        *error = QStringLiteral("%1 is no time of day (00:00:00 to 23:59:59)").arg(text.mid(11));
        return std::nullopt;
    }
    const QDateTime moment(date, time);
    if (!moment.isValid() || moment.date() != date || moment.time() != time) {
        *error = QStringLiteral("%1 is no moment of local time here: the clocks skipped it").arg(text);
        return std::nullopt;
    }
    return moment.toMSecsSinceEpoch() + (until ? (seconds ? 1000 : 60000) : 0);
}

QStringList journalCsvColumns()
{
    return {QStringLiteral("id"),           QStringLiteral("started"),         QStringLiteral("ended"),
            QStringLiteral("duration_ms"),  QStringLiteral("host"),            QStringLiteral("user"),
            QStringLiteral("folder"),       QStringLiteral("title"),           QStringLiteral("command_line"),
            QStringLiteral("firmware_path"), QStringLiteral("firmware_sha256"), QStringLiteral("outcome"),
            QStringLiteral("run_end"),      QStringLiteral("exit_code"),       QStringLiteral("output_bytes"),
            QStringLiteral("bench"),        QStringLiteral("board_series"),    QStringLiteral("board_number"),
            QStringLiteral("board_label")};
}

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

namespace {

// A reading that failed: where the check alongside it found the file
// damaged, that is why.
bool damagedOr(Reading &reading, QString *error)
{
    QString damaged;
    if (!reading.whole(&damaged))
        *error = damaged;
    return false;
}

} // namespace

bool journalReport(const JournalTarget &target, const ReportRequest &request, QByteArray *out, QString *error)
{
    Reading reading(target, error, Reading::Check::Alongside);
    if (!reading.ok())
        return false;
    QString text;
    if (request.form != ReportRequest::Form::Text) {
        if (!csvReport(reading, request, &text, error))
            return damagedOr(reading, error);
        if (!reading.whole(error))
            return false;
        if (request.form == ReportRequest::Form::Csv) {
            *out = text.toUtf8();
        } else {
            // UTF-16LE behind its byte order mark.
            out->resize((text.size() + 1) * 2);
            char *bytes = out->data();
            bytes[0] = char(0xff);
            bytes[1] = char(0xfe);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const char16_t unit = text.at(i).unicode();
                bytes[2 + 2 * i] = char(unit & 0xff);
                bytes[3 + 2 * i] = char(unit >> 8);
            }
        }
        return true;
    }
    if (!textReport(reading, request, &text, error))
        return damagedOr(reading, error);
    if (!reading.whole(error))
        return false;
    if (!request.spoolPath.isEmpty()) {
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

bool journalTranscript(const JournalTarget &target, const QString &id, QByteArray *out, QString *error)
{
    return journalTranscript(target, id, QString(), out, error);
}

std::optional<BoardQuery> parseBoardQuery(const QString &text)
{
    // A number has 18 digits at most, which a qint64 holds whatever they are.
    const qsizetype digits = std::min<qsizetype>(trailingAsciiDigits(text), 18);
    if (digits == 0 || text.contains(u'\n'))
        return std::nullopt;
    const qint64 number = QStringView(text).right(digits).toLongLong();
    if (digits == text.size())
        return BoardQuery{number, QString()};
    // A label: its number is its last digits.
    return BoardQuery{number, text};
}

QString journalBoardStatement(bool withLabel, bool withSeries)
{
    return QStringLiteral("SELECT p.started_ms, p.board_series, p.board_label, p.host, p.bench, f.path,"
                          " p.firmware_sha256, p.outcome, p.id, p.run_end, p.board_number FROM presses p"
                          " LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0"
                          " WHERE p.board_number = ?%1%2 ORDER BY p.started_ms, p.id")
        .arg(withLabel ? QStringLiteral(" AND p.board_label = ?") : QString(),
             withSeries ? QStringLiteral(" AND p.board_series = ?") : QString());
}

namespace {

struct Press
{
    qint64 startedMs;
    QString series, label, host;
    int bench;
    QString path, sha256, outcome, id, runEnd;
    qint64 number;
};

// The presses that carried a board number; false, and why, where it could
// not be read, or the journal holds no board numbers.
bool boardPresses(Reading &reading, const BoardQuery &board, const QString &series, QList<Press> *found,
                  QString *error)
{
    if (reading.version() < 3)
        return true;
    QVariantList values{board.number};
    if (!board.label.isEmpty())
        values << board.label;
    if (!series.isEmpty())
        values << series;
    return reading.rows(journalBoardStatement(!board.label.isEmpty(), !series.isEmpty()), values,
                        [&](const QSqlQuery &row) {
                            found->append({row.value(0).toLongLong(), row.value(1).toString(), row.value(2).toString(),
                                           row.value(3).toString(), row.value(4).toInt(), row.value(5).toString(),
                                           row.value(6).toString(), row.value(7).toString(), row.value(8).toString(),
                                           row.value(9).toString(), row.value(10).toLongLong()});
                        },
                        error);
}

QString outcomeText(const Press &press)
{
    if (!press.outcome.isEmpty())
        return press.outcome;
    return press.runEnd.isEmpty() ? QStringLiteral("(nothing ran)") : QStringLiteral("(run %1)").arg(press.runEnd);
}

} // namespace

bool journalTranscript(const JournalTarget &target, const QString &which, const QString &series, QByteArray *out,
                       QString *error)
{
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    // A start of an id: ids are UUIDs, written in lower case.
    static const QRegularExpression idStart(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F-]{1,36}")));
    QList<Press> found;
    if (idStart.match(which).hasMatch()) {
        const QString prefix = which.toLower();
        const Version3Columns v3(reading.version(), QStringLiteral("p"));
        // SQLite's index of the ids finds a range of them; the start is
        // compared as well, as PostgreSQL's collation may order the ids
        // otherwise.
        const QString statement =
            QStringLiteral("SELECT p.started_ms, %1, %2, p.host, %3, '', p.firmware_sha256, p.outcome, p.id, p.run_end,"
                           " %4 FROM presses p WHERE %5 substr(p.id, 1, %6) = ? ORDER BY p.started_ms, p.id LIMIT 21")
                .arg(v3.series, v3.label, v3.bench, v3.number,
                     reading.sqlite() ? QStringLiteral("p.id >= ? AND p.id < ? AND") : QString())
                .arg(prefix.size());
        QVariantList values;
        if (reading.sqlite())
            values << prefix << prefix + u'~';
        values << prefix;
        if (!reading.rows(statement, values,
                          [&](const QSqlQuery &row) {
                              found.append({row.value(0).toLongLong(), row.value(1).toString(), row.value(2).toString(),
                                            row.value(3).toString(), row.value(4).toInt(), QString(),
                                            row.value(6).toString(), row.value(7).toString(), row.value(8).toString(),
                                            row.value(9).toString(), row.value(10).toLongLong()});
                          },
                          error))
            return false;
    }
    // The whole id names its press alone; anything less may be a board
    // number as well.
    const bool wholeId = found.size() == 1 && found.first().id == which.toLower();
    if (const std::optional<BoardQuery> board = parseBoardQuery(which); board && !wholeId) {
        QList<Press> boards;
        if (!boardPresses(reading, *board, series, &boards, error))
            return false;
        for (const Press &press : std::as_const(boards))
            if (std::none_of(found.begin(), found.end(), [&](const Press &p) { return p.id == press.id; }))
                found << press;
    }
    if (found.isEmpty()) {
        *error = QStringLiteral("no press in the journal %1 has an id that begins with %2, nor the board number %2%3")
                     .arg(target.display(), which, series.isEmpty() ? QString() : QStringLiteral(" of series ") + series);
        return false;
    }
    if (found.size() > 1) {
        std::sort(found.begin(), found.end(), [](const Press &a, const Press &b) { return a.startedMs < b.startedMs; });
        QStringList lines;
        for (const Press &press : std::as_const(found).first(std::min<qsizetype>(found.size(), 20)))
            lines << QStringLiteral("  %1  %2  %3  %4")
                         .arg(localTime(press.startedMs), press.id,
                              press.label.isEmpty() ? QStringLiteral("-") : press.label, outcomeText(press));
        if (found.size() > 20)
            lines << QStringLiteral("  and more");
        *error = QStringLiteral("%1 fits more than one press (as the start of an id or as a board number); give the "
                                "id of the one to show, or enough of it:\n%2")
                     .arg(which, lines.join(u'\n'));
        return false;
    }
    const QString id = found.first().id;
    QList<QByteArray> stored;
    if (!reading.rows(QStringLiteral("SELECT transcript_zlib FROM presses WHERE id = ?"), {id},
                      [&](const QSqlQuery &row) { stored << row.value(0).toByteArray(); }, error))
        return false;
    if (stored.isEmpty()) {
        *error = QStringLiteral("no press %1 in the journal %2").arg(id, target.display());
        return false;
    }
    bool whole = false;
    const QString transcript = uncompressedTranscript(stored.first(), &whole);
    if (!whole) {
        *error = QStringLiteral("%1: the transcript of press %2 is damaged").arg(target.display(), id);
        return false;
    }
    *out = transcript.toUtf8();
    return true;
}

bool journalBoard(const JournalTarget &target, const QString &board, const QString &series, QByteArray *out,
                  QString *error)
{
    const std::optional<BoardQuery> query = parseBoardQuery(board);
    if (!query) {
        *error = QStringLiteral("«%1» is not a board number or label: a number, or a label that ends in its number "
                                "(LN2-001066)")
                     .arg(board);
        return false;
    }
    // A look-up of a few rows by the index: only the pages it reads are
    // read, each checked by SQLite as it is, however large the journal.
    Reading reading(target, error, Reading::Check::None);
    if (!reading.ok())
        return false;
    QList<Press> found;
    if (!boardPresses(reading, *query, series, &found, error))
        return false;
    QString text;
    for (const Press &press : std::as_const(found)) {
        text += QStringLiteral("%1  %2  %3  bench %4  %5\n")
                    .arg(localTime(press.startedMs), press.series,
                         press.label.isEmpty() ? QString::number(press.number) : press.label,
                         benchText(press.host, press.bench), outcomeText(press));
        text += QStringLiteral("  firmware %1  SHA-256 %2\n")
                    .arg(press.path.isEmpty() ? QStringLiteral("(none)") : press.path,
                         press.sha256.isEmpty() ? QStringLiteral("(none)") : press.sha256);
        text += QStringLiteral("  press %1\n").arg(press.id);
    }
    if (found.isEmpty())
        text = QStringLiteral("No press in the journal carried the board %1%2.\n")
                   .arg(board, series.isEmpty() ? QString() : QStringLiteral(" of series ") + series);
    else
        text += QStringLiteral("%1 press(es) carried the board %2.\n").arg(found.size()).arg(board);
    *out = text.toUtf8();
    return true;
}

} // namespace morvelt
