#pragma once

#include "journal/journal_target.h"
#include "report/journal_report.h"
#include "report/report_groups.h"

namespace morvelt {

// The groups of the text report of an SQLite journal of `version`, read in
// one pass over its report index through SQLite's own interface, in one
// reading of the file: a line's years are a million rows, each field of
// which Qt's values would copy. Every page read is checked as it is read.
bool readSqliteGroups(const JournalTarget &target, int version, const ReportRequest &request, Groups *groups,
                      QString *error);

} // namespace morvelt
