/*
 * Turns moments into local text and text back into moments, both by the system's time zone rules
 * as Qt knows them. Reading first checks the shape of the text, then the calendar and the clock,
 * and ends in one of three ways: a bare day, a time with its own offset, or a local time that must
 * match exactly one moment. A failed check writes its message to the caller's string and gives no
 * value.
 */
#include "report/local_time.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace morvelt {

namespace {

// +02:00, -03:30
QString offsetText(int seconds)
{
    // The sign is lost here and put back from `seconds`: -12600 gives 210 minutes, so -03:30.
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// Whether the clocks change on that local day.
bool clocksChange(QDate day)
{
    const QDateTime start = day.startOfDay();
    // One millisecond before the next day's start is still this day, so a change at the following
    // midnight is not counted here.
    const QDateTime end = day.addDays(1).startOfDay().addMSecs(-1);
    return start.offsetFromUtc() != end.offsetFromUtc();
}

} // namespace

QString localTime(qint64 ms, Offset offset)
{
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(ms);
    const QString text = moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (offset == Offset::Never || !clocksChange(moment.date()))
        return text;
    return text + u' ' + offsetText(moment.offsetFromUtc());
}

// `error` is written without a null check, and only where nothing is returned.
std::optional<qint64> parseReportTime(const QString &text, bool until, QString *error)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?"
                       "(?:([+-])([0-9]{2}):([0-9]{2}))?)?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("«%1» is not a day or a moment: write YYYY-MM-DD, YYYY-MM-DDTHH:MM or "
                                "YYYY-MM-DD HH:MM[:SS], in local time (with its offset from UTC after it, as "
                                "+02:00, where the clocks repeat that time)")
                     .arg(text);
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid()) {
        *error = QStringLiteral("%1 is no day of the calendar").arg(text.left(10));
        return std::nullopt;
    }
    if (match.captured(4).isEmpty()) {
        // Asking for the next day's start, rather than adding 24 hours, keeps a day of 23 or 25
        // hours whole.
        const QDateTime start = (until ? date.addDays(1) : date).startOfDay();
        return start.toMSecsSinceEpoch();
    }
    const bool seconds = !match.captured(6).isEmpty();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), seconds ? match.captured(6).toInt() : 0);
    if (!time.isValid()) {
        *error = QStringLiteral("%1 is no time of day (00:00:00 to 23:59:59)").arg(text.mid(11));
        return std::nullopt;
    }
    // An `until` of 08:00 ends at 08:01:00, one of 08:00:00 at 08:00:01, both exclusive.
    const qint64 whole = until ? (seconds ? 1000 : 60000) : 0;
    // The wall clock's reading, as if it were UTC.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    if (!match.captured(7).isEmpty()) {
        const int hours = match.captured(8).toInt(), minutes = match.captured(9).toInt();
        if (hours > 14 || minutes > 59) {
            *error = QStringLiteral("%1 is no offset from UTC (-14:00 to +14:00)").arg(text.right(6));
            return std::nullopt;
        }
        // 02:30+02:00 gives 7,200,000 ms, taken off the wall reading: 00:30 UTC.
        const qint64 offsetMs = (hours * 60 + minutes) * 60000LL * (match.captured(7) == u"-" ? -1 : 1);
        return wall - offsetMs + whole;
    }
    // The readings of the wall clock that show this time: none where the
    // clocks skipped it, two where they went back over it.
    QList<qint64> moments;
    // The offsets a day before and a day after cover both sides of a change nearby. A candidate
    // counts only if its own offset leads back to `wall`. Where +02:00 becomes +01:00 at 01:00
    // UTC, 02:30 gives 00:30 and 01:30 UTC, and both hold; on an ordinary day the two are equal
    // and one is kept.
    for (const qint64 around : {wall - 86'400'000, wall + 86'400'000}) {
        const qint64 candidate = wall - QDateTime::fromMSecsSinceEpoch(around).offsetFromUtc() * 1000LL;
        if (!moments.contains(candidate)
            && QDateTime::fromMSecsSinceEpoch(candidate, Qt::UTC).addSecs(
                   QDateTime::fromMSecsSinceEpoch(candidate).offsetFromUtc())
                    .toMSecsSinceEpoch()
                == wall)
            moments << candidate;
    }
    // Qt may make a skipped time invalid or shift it to another, so both are checked.
    const QDateTime moment(date, time);
    if (moments.isEmpty() || !moment.isValid() || moment.date() != date || moment.time() != time) {
        *error = QStringLiteral("%1 is no moment of local time here: the clocks skipped it").arg(text);
        return std::nullopt;
    }
    if (moments.size() > 1) {
        // The message calls the earlier moment the first.
        std::sort(moments.begin(), moments.end());
        *error = QStringLiteral("%1 is two moments of local time here, as the clocks went back over it: give its "
                                "offset from UTC, %1%2 for the first or %1%3 for the second")
                     .arg(text, offsetText(QDateTime::fromMSecsSinceEpoch(moments.first()).offsetFromUtc()),
                          offsetText(QDateTime::fromMSecsSinceEpoch(moments.last()).offsetFromUtc()));
        return std::nullopt;
    }
    return moments.first() + whole;
}

} // namespace morvelt
