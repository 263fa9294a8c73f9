#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace morvelt {

// Moments as reading back shows and takes them: local time.

// A moment (milliseconds since 1970, UTC) in local time, to the second:
// 2026-12-01 08:00:10.
QString localTime(qint64 ms);

// The moment that --since or --until names, in local time: YYYY-MM-DD,
// YYYY-MM-DDTHH:MM[:SS] or YYYY-MM-DD HH:MM[:SS]. --since starts at it;
// --until (`until`) ends after the whole of what it names (a day, a minute,
// a second), so that the result is the first moment no longer included.
// Milliseconds since 1970 (UTC); nothing else is taken, and nothing rounded:
// a month 13, a 30 February, a 24th hour, a time the clocks skipped, one
// digit for two, anything after it.
std::optional<qint64> parseReportTime(const QString &text, bool until, QString *error);

} // namespace morvelt
