/*
 * Writes the line's figures into a single HTML page that needs nothing beside it. The figures come
 * from readLineFigures, pageFigures turns them into one JSON object, and writeLinePage puts that
 * object, the chart library and the page's own script into a template held in the program's
 * resources. Each inserted part is first escaped so that it cannot end the element it sits in. The
 * file itself is written last, once all the parts are at hand, so a failure before that leaves the
 * path untouched.
 */
#include "report/line_page.h"

#include "report/line_figures.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <functional>
#include <map>

namespace morvelt {

namespace {

// A share in per cent, to a tenth; none where there is nothing to share.
QJsonValue percent(qint64 part, qint64 whole)
{
    if (whole <= 0)
        return QJsonValue::Null;
    // Multiplied by 1000 before rounding to keep one decimal: 2 of 3 gives 666.67, then 667, then
    // 66.7.
    return std::round(1000.0 * double(part) / double(whole)) / 10.0;
}

// Pass Qt::UTC for a time the statements have already shifted to local, or the offset would be
// added twice.
QString shownTime(qint64 ms, Qt::TimeSpec spec = Qt::LocalTime)
{
    return QDateTime::fromMSecsSinceEpoch(ms, spec).toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

// The hours and benches as the charts take them: one label an hour that
// had a first press, one series a bench.
QJsonObject hourSeries(const QList<LineFigures::Hour> &hours)
{
    // Both maps start with placeholder zeros and are numbered below, once all keys are known.
    // Being sorted, they give the hours in time order and the benches by host, then number.
    std::map<qint64, int> columns;
    std::map<std::pair<QString, int>, int> rows;
    for (const auto &hour : hours) {
        columns.emplace(hour.hour, 0);
        rows.emplace(std::pair{hour.host, hour.bench}, 0);
    }
    QJsonArray labels;
    int at = 0;
    for (auto &[hour, column] : columns) {
        // Columns are numbered over the hours that occur, so an hour without a first press on any
        // bench has no column.
        column = at++;
        labels.append(localHourText(hour));
    }
    QList<QJsonArray> firstPass(qsizetype(rows.size())), final(qsizetype(rows.size())),
        boards(qsizetype(rows.size()));
    at = 0;
    for (auto &[bench, row] : rows) {
        row = at++;
        // Every bench gets a full row first, as the assignments below need the index to exist.
        // Yields start as null and counts as 0: a bench idle in an hour has no yield, which is not
        // the same as a yield of 0 per cent. With bench A in hours 8 and 10 and bench B only in
        // 10, B reads null, then its figure.
        for (qsizetype i = 0; i < qsizetype(columns.size()); ++i) {
            firstPass[row].append(QJsonValue::Null);
            final[row].append(QJsonValue::Null);
            boards[row].append(0);
        }
    }
    for (const auto &hour : hours) {
        // Both keys were put in by the first loop, so these lookups add nothing.
        const int row = rows[{hour.host, hour.bench}], column = columns[hour.hour];
        firstPass[row][column] = percent(hour.firstPass, hour.boards);
        final[row][column] = percent(hour.final, hour.boards);
        boards[row][column] = hour.boards;
    }
    QJsonArray benches;
    for (const auto &[bench, row] : rows)
        benches.append(QJsonObject{{QStringLiteral("name"), benchName(bench.first, bench.second)},
                                   {QStringLiteral("firstPass"), firstPass[row]},
                                   {QStringLiteral("final"), final[row]},
                                   {QStringLiteral("boards"), boards[row]}});
    return {{QStringLiteral("labels"), labels}, {QStringLiteral("benches"), benches}};
}

QJsonObject pageFigures(const LineFigures &figures, const ReportRequest &request, std::optional<double> target)
{
    // The causes arrive sorted, and splitting them in two keeps that order within each list.
    QJsonArray failures, refusals;
    for (const auto &cause : figures.causes)
        (cause.refusal ? refusals : failures)
            .append(QJsonObject{{QStringLiteral("cause"), cause.cause}, {QStringLiteral("presses"), cause.presses}});
    QJsonArray attempts;
    for (const auto &row : figures.attempts)
        attempts.append(QJsonObject{{QStringLiteral("attempts"), row.attempts}, {QStringLiteral("boards"), row.boards}});
    QJsonArray times;
    for (const auto &row : figures.times)
        times.append(QJsonObject{{QStringLiteral("bench"), benchName(row.host, row.bench)},
                                 {QStringLiteral("firmware"), firmwareName(row.path, row.sha256)},
                                 {QStringLiteral("presses"), row.presses},
                                 {QStringLiteral("medianMs"), row.medianMs},
                                 {QStringLiteral("p90Ms"), row.p90Ms}});
    QJsonArray undone;
    // A board is shown by its label, or by its number where the label is empty.
    for (const auto &board : figures.undone)
        undone.append(QJsonObject{
            {QStringLiteral("board"), board.label.isEmpty() ? QString::number(board.number) : board.label},
            {QStringLiteral("series"), board.series},
            {QStringLiteral("attempts"), board.attempts},
            {QStringLiteral("last"), shownTime(board.lastMs, Qt::UTC)}, // local already
            {QStringLiteral("outcome"), board.lastOutcome.isEmpty() ? QStringLiteral("(нет сообщения)") : board.lastOutcome},
            {QStringLiteral("bench"), benchName(board.host, board.bench)}});
    // The range as asked for, else as found.
    const std::optional<qint64> from = request.fromMs ? request.fromMs : figures.firstMs;
    // untilMs is exclusive, so the page shows the last moment inside the range: an end at midnight
    // opening 03.03 reads 02.03 23:59.
    const std::optional<qint64> until = request.untilMs ? std::optional<qint64>(*request.untilMs - 1) : figures.lastMs;
    // An end neither asked for nor found becomes an empty string, and an absent target becomes
    // null.
    return {
        {QStringLiteral("from"), from ? shownTime(*from) : QString()},
        {QStringLiteral("until"), until ? shownTime(*until) : QString()},
        {QStringLiteral("folder"), request.folder},
        {QStringLiteral("target"), target ? QJsonValue(*target) : QJsonValue::Null},
        {QStringLiteral("totals"),
         QJsonObject{{QStringLiteral("presses"), figures.presses},
                     {QStringLiteral("refusals"), figures.refusals},
                     {QStringLiteral("done"), figures.done},
                     {QStringLiteral("boards"), figures.boards},
                     {QStringLiteral("firstPass"), percent(figures.firstPass, figures.boards)},
                     {QStringLiteral("final"), percent(figures.final, figures.boards)}}},
        {QStringLiteral("hours"), hourSeries(figures.hours)},
        {QStringLiteral("failures"), failures},
        {QStringLiteral("refusals"), refusals},
        {QStringLiteral("attempts"), attempts},
        {QStringLiteral("times"), times},
        {QStringLiteral("undone"), undone},
    };
}

QByteArray resource(const QString &name)
{
    // A resource that cannot be opened comes back empty, which writeLinePage takes as missing.
    QFile file(QStringLiteral(":/line_page/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text that goes inside a <script> element: nothing in it can end it.
QByteArray scriptText(QByteArray text)
{
    // In a JavaScript string the added backslash changes nothing, since "\/" reads as "/". To the
    // HTML parser, however, "</script" no longer appears, nor does "<!--", which can alter where
    // it sees the element end.
    return text.replace("</", "<\\/").replace("<!--", "<\\!--");
}

} // namespace

std::optional<double> parseTargetPercent(const QString &text, QString *error)
{
    bool ok = false;
    // Takes a decimal comma as well as a point, so "99,5" gives 99.5.
    const double value = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 100) {
        *error = QStringLiteral("--target=%1: give the target yield in per cent, from 0 to 100 (--target=95)").arg(text);
        return std::nullopt;
    }
    return value;
}

bool writeLinePage(const JournalTarget &target, const ReportRequest &request, std::optional<double> targetPercent,
                   const QString &path, QString *summary, QString *error)
{
    // Checked before the journal is read, so that a wrong path fails at once.
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("%1 is a folder: --html takes the name of the file to write").arg(path);
        return false;
    }
    LineFigures figures;
    if (!readLineFigures(target, request, &figures, error))
        return false;
    // Figures as JSON within the page: no "<" in it, so that no text from
    // the journal can close its element or open one.
    QByteArray json = QJsonDocument(pageFigures(figures, request, targetPercent)).toJson(QJsonDocument::Compact);
    // In JSON a "<" can occur only inside a string, where the escape reads back as the same
    // character.
    json.replace("<", "\\u003c");
    QByteArray page = resource(QStringLiteral("line_page.html"));
    const QByteArray chart = resource(QStringLiteral("chart.min.js"));
    const QByteArray script = resource(QStringLiteral("line_page.js"));
    if (page.isEmpty() || chart.isEmpty() || script.isEmpty()) {
        *error = QStringLiteral("this Morvelt was built without its page");
        return false;
    }
    // Each part once, at its mark in the page, from the last mark to the
    // first: what is put in is never searched for a mark.
    std::map<qsizetype, std::pair<QByteArray, QByteArray>, std::greater<>> parts;
    // The JSON has had its own escape above and does not go through scriptText.
    for (auto [mark, text] : {std::pair{QByteArray("/*CHART_JS*/"), scriptText(chart)},
                              std::pair{QByteArray("/*PAGE_JS*/"), scriptText(script)},
                              std::pair{QByteArray("/*FIGURES*/"), json}})
        parts.emplace(page.indexOf(mark), std::pair{mark, text});
    // The key is the mark's position, or -1 where the mark is absent. One absent mark shows up as
    // the key -1, and several share that key and leave fewer than three entries.
    if (parts.size() != 3 || parts.count(-1) != 0) {
        *error = QStringLiteral("this Morvelt's page has no place for its figures");
        return false;
    }
    // Going from the highest position down keeps the others valid: with marks at 100, 500 and 900,
    // filling 900 first moves neither 500 nor 100.
    for (const auto &[at, part] : parts)
        page.replace(at, part.first.size(), part.second);
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and puts it in place at commit(). If opening, writing
    // or committing fails, a file already at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        *error = QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
        return false;
    }
    *summary = QStringLiteral("%1 presses, %2 boards, %3 refusals").arg(figures.presses).arg(figures.boards).arg(figures.refusals);
    return true;
}

} // namespace morvelt
