#pragma once

#include "report/journal_report.h"

#include <QList>
#include <QString>

namespace morvelt {

class Reading;

// The CSV forms of the report: a header row, then one row a press.

// A column of the CSV: its name in the header, what its cells hold, and
// what the statement selects for it (of the presses `p` and their first
// firmware file `f`).
struct CsvColumn
{
    enum class Kind { Text, Time, Number };
    QString name;
    Kind kind;
    QString select;
};

// The columns, in order, as a journal of `version` holds them.
QList<CsvColumn> csvColumns(int version);

// The rows of the presses that the request narrows to, in the form it asks
// for, behind the header row.
bool csvReport(Reading &reading, const ReportRequest &request, QString *text, QString *error);

} // namespace morvelt
