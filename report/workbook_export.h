#pragma once

#include "report/journal_report.h"

#include <QString>

namespace morvelt {

// The presses that `request` names as an Office Open XML workbook at
// `path`, for Excel and LibreOffice Calc to open by a double click: sheets
// of the presses, the boards (one row a board number), the days (per local
// day, bench and firmware) and the causes of what was not «Готово»
// (refusals apart). Times are the spreadsheet's own, in local time; numbers
// are numbers; labels, ids and every other text are text, whatever they
// look like. The header row stays in view and has filters.
//
// The file is whole or not there: written beside `path` and put in its
// place once complete. `summary` says what it holds.
bool writeWorkbook(const JournalTarget &target, const ReportRequest &request, const QString &path, QString *summary,
                   QString *error);

} // namespace morvelt
