#pragma once

#include "report/journal_reading.h"
#include "report/journal_report.h"
#include "report/report_groups.h"

namespace morvelt {

// The groups of the text report of a PostgreSQL journal, in one snapshot:
// the presses streamed (COPY, through the libpq of Qt's driver: a line's
// years are a million rows, which Qt's values would copy field by field) and
// counted as an SQLite journal's are. A whole journal is read from the
// report's index, its groups shared out among several connections, while
// the server counts the error messages of the presses not «Готово»; some
// days are read by their times on one, and the messages of their presses
// not «Готово» looked up by id.
bool readPostgresGroups(const JournalTarget &target, Reading &reading, const ReportRequest &request, Groups *groups,
                        QString *error);

} // namespace morvelt
