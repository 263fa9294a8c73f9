#pragma once

#include "report/journal_report.h"

#include <QString>

#include <optional>

namespace morvelt {

// The page of the line over the presses that `request` names, at `path`:
// one HTML file that holds all it needs (Chart.js within it), to be opened
// in any browser without a network. First-pass and final yield per hour
// and bench against the target (in per cent), the causes of what was not
// «Готово» as a Pareto (refusals apart), attempts per board, the median
// and 90th percentile of the programming time per bench and firmware, and
// the boards that never reached «Готово». In Russian.
//
// The file is whole or not there. `summary` says what it shows.
bool writeLinePage(const JournalTarget &target, const ReportRequest &request, std::optional<double> targetPercent,
                   const QString &path, QString *summary, QString *error);

// The target as --target gives it: a per cent from 0 to 100, "95" or
// "99.5" (or "99,5").
std::optional<double> parseTargetPercent(const QString &text, QString *error);

} // namespace morvelt
