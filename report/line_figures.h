#pragma once

#include "report/journal_reading.h"
#include "report/journal_report.h"
#include "report/line_statements.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace morvelt {

// One reading of the presses that a request names (its days and folder),
// with the statements of the line made for them.
class LineReading
{
public:
    LineReading(const JournalTarget &target, const ReportRequest &request, QString *error);
    bool ok() const { return m_ok; }

    // Runs one of the statements and hands `take` each row.
    bool rows(QString LineStatements::*statement, const std::function<void(const QSqlQuery &)> &take, QString *error);
    // The first and last press read; none where there is none.
    std::optional<qint64> firstMs() const { return m_firstMs; }
    std::optional<qint64> lastMs() const { return m_lastMs; }

private:
    Reading m_reading;
    QVariantList m_values;
    LineStatements m_statements;
    std::optional<qint64> m_firstMs, m_lastMs;
    bool m_ok = false;
};

// A bench as the report names it: host, and its number where it has one.
QString benchName(const QString &host, int bench);
// A firmware as the page and the workbook name it: its file's name and
// the start of its SHA-256.
QString firmwareName(const QString &path, const QString &sha256);
// A local day as the statements give it, since 1970.
QDate localDay(qint64 day);
// A local hour as the statements give it, since 1970, as the page names
// it: "01.12 08:00".
QString localHourText(qint64 hour);

// What the page of the line shows.
struct LineFigures
{
    struct Hour
    {
        qint64 hour; // local, since 1970
        QString host;
        int bench;
        qint64 boards, firstPass, final;
    };
    struct Cause
    {
        bool refusal;
        QString cause;
        qint64 presses;
    };
    struct Attempts
    {
        qint64 attempts, boards;
    };
    struct Time
    {
        QString host;
        int bench;
        QString sha256, path;
        qint64 presses, medianMs, p90Ms;
    };
    struct Undone
    {
        QString series;
        qint64 number;
        QString label;
        qint64 attempts, lastMs; // local
        QString lastOutcome, host;
        int bench;
    };
    QList<Hour> hours;
    QList<Cause> causes; // the failures first, each kind most first
    QList<Attempts> attempts;
    QList<Time> times;
    QList<Undone> undone;
    // Of the whole range.
    qint64 presses = 0, refusals = 0, done = 0, boards = 0, firstPass = 0, final = 0;
    std::optional<qint64> firstMs, lastMs; // UTC
};

bool readLineFigures(const JournalTarget &target, const ReportRequest &request, LineFigures *figures,
                     QString *error);

} // namespace morvelt
