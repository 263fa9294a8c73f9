#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace morvelt {

// Moments as reading back shows and takes them: local time.

// A moment (milliseconds since 1970, UTC) in local time, to the second:
// 2026-12-01 08:00:10. On a day whose clocks change, where the same time of
// day may come twice, with its offset from UTC: 2026-10-25 02:30:00 +02:00.
// `Offset::Never` leaves it out (a spreadsheet's cell of a date and time).
enum class Offset { OnChangeDays, Never };
QString localTime(qint64 ms, Offset offset = Offset::OnChangeDays);

// The moment that --since or --until names, in local time: YYYY-MM-DD,
// YYYY-MM-DDTHH:MM[:SS] or YYYY-MM-DD HH:MM[:SS], a time of day with an
// offset from UTC after it where one is wanted (2026-10-25T02:30+02:00).
// --since starts at it; --until (`until`) ends after the whole of what it
// names (a day, a minute, a second), so that the result is the first
// moment no longer included. Milliseconds since 1970 (UTC); nothing else is
// taken, and nothing rounded: a month 13, a 30 February, a 24th hour, a
// time the clocks skipped, a time the clocks repeat (the hour after they go
// back) without its offset, one digit for two, anything after it.
std::optional<qint64> parseReportTime(const QString &text, bool until, QString *error);

} // namespace morvelt
