// A board's presses and a press's transcript: found through an index, a few
// rows, however large the journal.
#include "report/journal_report.h"

#include "journal/ascii_text.h"
#include "journal/journal_database.h"
#include "report/journal_reading.h"
#include "report/local_time.h"
#include "report/report_parts.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace morvelt {

namespace {

// A press as a look-up lists it.
struct Press
{
    qint64 startedMs;
    QString series, label, host;
    int bench;
    QString path, sha256, outcome, id, runEnd;
    qint64 number;
    QString release; // its fingerprint; empty where none
};

// What a look-up selects of a press `p` and its first firmware file `f`,
// in the order that pressFrom reads.
QString pressColumns(int version)
{
    const Version3Columns v3(version, QStringLiteral("p"));
    return QStringLiteral("p.started_ms, %1, %2, p.host, %3, f.path, p.firmware_sha256, p.outcome, p.id, p.run_end, %4,"
                          " %5")
        .arg(v3.series, v3.label, v3.bench, v3.number,
             version >= 5 ? QStringLiteral("p.release_fingerprint") : QStringLiteral("''"));
}

Press pressFrom(const QSqlQuery &row)
{
    return {row.value(0).toLongLong(), row.value(1).toString(), row.value(2).toString(), row.value(3).toString(),
            row.value(4).toInt(),      row.value(5).toString(), row.value(6).toString(), row.value(7).toString(),
            row.value(8).toString(),   row.value(9).toString(), row.value(10).toLongLong(), row.value(11).toString()};
}

const QString FirstFirmware = QStringLiteral(" LEFT JOIN firmware f ON f.press_id = p.id AND f.position = 0");

// The presses that carried a board number; false, and why, where it could
// not be read. None in a journal from before board numbers.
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
    return reading.rows(journalBoardStatement(!board.label.isEmpty(), !series.isEmpty(), reading.version()), values,
                        [&](const QSqlQuery &row) { found->append(pressFrom(row)); }, error);
}

// The presses (21 at most) whose ids begin with `which`, where it can be the
// start of an id: ids are UUIDs, written in lower case.
bool idPresses(Reading &reading, const QString &which, QList<Press> *found, QString *error)
{
    static const QRegularExpression idStart(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F-]{1,36}")));
    if (!idStart.match(which).hasMatch())
        return true;
    const QString prefix = which.toLower();
    // SQLite's index of the ids finds a range of them; the start is compared
    // as well, as PostgreSQL's collation may order the ids otherwise.
    const QString statement =
        QStringLiteral("SELECT %1 FROM presses p%2 WHERE %3 substr(p.id, 1, %4) = ? ORDER BY p.started_ms, p.id"
                       " LIMIT 21")
            .arg(pressColumns(reading.version()), FirstFirmware,
                 reading.sqlite() ? QStringLiteral("p.id >= ? AND p.id < ? AND") : QString())
            .arg(prefix.size());
    QVariantList values;
    if (reading.sqlite())
        values << prefix << prefix + u'~';
    values << prefix;
    return reading.rows(statement, values, [&](const QSqlQuery &row) { found->append(pressFrom(row)); }, error);
}

QString outcomeText(const Press &press)
{
    if (!press.outcome.isEmpty())
        return press.outcome;
    return press.runEnd.isEmpty() ? QStringLiteral("(nothing ran)") : QStringLiteral("(run %1)").arg(press.runEnd);
}

// Why `which` names no one press: the presses it fits, to be named by id.
QString ambiguityText(const QString &which, QList<Press> found)
{
    std::sort(found.begin(), found.end(), [](const Press &a, const Press &b) { return a.startedMs < b.startedMs; });
    QStringList lines;
    for (const Press &press : std::as_const(found).first(std::min<qsizetype>(found.size(), 20)))
        lines << QStringLiteral("  %1  %2  %3  %4")
                     .arg(localTime(press.startedMs), press.id,
                          press.label.isEmpty() ? QStringLiteral("-") : press.label, outcomeText(press));
    if (found.size() > 20)
        lines << QStringLiteral("  and more");
    return QStringLiteral("%1 fits more than one press (as the start of an id or as a board number); give the "
                          "id of the one to show, or enough of it:\n%2")
        .arg(which, lines.join(u'\n'));
}

// The transcript of the press of that id, as the box showed it.
bool transcriptOf(Reading &reading, const JournalTarget &target, const QString &id, QByteArray *out, QString *error)
{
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

} // namespace

std::optional<BoardQuery> parseBoardQuery(const QString &text)
{
    // A label's number is its last digits; zeros in front of it (a label
    // written to more digits than the number has) are no part of it.
    const qsizetype digits = trailingAsciiDigits(text);
    if (digits == 0 || text.contains(u'\n'))
        return std::nullopt;
    QStringView number = QStringView(text).right(digits);
    while (number.size() > 1 && number.front() == u'0')
        number = number.mid(1);
    // Any number that a series can hold: a qint64's.
    bool fits = false;
    const qint64 value = number.toLongLong(&fits);
    if (!fits)
        return std::nullopt;
    if (digits == text.size())
        return BoardQuery{value, QString()};
    return BoardQuery{value, text};
}

QString journalBoardStatement(bool withLabel, bool withSeries, int version)
{
    return QStringLiteral("SELECT %1 FROM presses p%2 WHERE p.board_number = ?%3%4 ORDER BY p.started_ms, p.id")
        .arg(pressColumns(version), FirstFirmware,
             withLabel ? QStringLiteral(" AND p.board_label = ?") : QString(),
             withSeries ? QStringLiteral(" AND p.board_series = ?") : QString());
}

bool journalTranscript(const JournalTarget &target, const QString &which, const QString &series, QByteArray *out,
                       QString *error)
{
    Reading reading(target, error);
    if (!reading.ok())
        return false;
    QList<Press> found;
    if (!idPresses(reading, which, &found, error))
        return false;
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
        *error = ambiguityText(which, found);
        return false;
    }
    return transcriptOf(reading, target, found.first().id, out, error);
}

bool journalTranscript(const JournalTarget &target, const QString &id, QByteArray *out, QString *error)
{
    return journalTranscript(target, id, QString(), out, error);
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
    // read, each checked as it is, however large the journal.
    Reading reading(target, error);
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
        if (!press.release.isEmpty())
            text += QStringLiteral("  release %1\n").arg(press.release);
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
