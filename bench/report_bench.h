#pragma once

#include <QString>

// The report and a board's presses over a million records, on "sqlite" or
// "postgresql", each beside the database's own shell; see report_bench.cpp.
int journalReportScale(const char *morvelt, const char *transcriptFile, const QString &backend);

// Fills the journal at `where` with the million presses; prints the number
// of a board pressed half way through.
int journalFill(const char *where, const char *transcriptFile);
