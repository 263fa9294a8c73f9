#pragma once

#include "report/journal_reading.h"
#include "report/journal_report.h"
#include "report/report_groups.h"

namespace morvelt {

// The groups of the text report of a PostgreSQL journal, in one snapshot:
// the presses streamed from the report's index in one pass (COPY, through
// the libpq of Qt's driver: a line's years are a million rows, which Qt's
// values would copy field by field) and counted as an SQLite journal's are;
// the error messages of those not «Готово» counted by the server.
bool readPostgresGroups(const JournalTarget &target, Reading &reading, const ReportRequest &request, Groups *groups,
                        QString *error);

} // namespace morvelt
