#include "report/local_time.h"

#include <QDateTime>
#include <QRegularExpression>

namespace morvelt {

QString localTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<qint64> parseReportTime(const QString &text, bool until, QString *error)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2}))?)?")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        *error = QStringLiteral("«%1» is not a day or a moment: write YYYY-MM-DD, YYYY-MM-DDTHH:MM or "
                                "YYYY-MM-DD HH:MM[:SS], in local time")
                     .arg(text);
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!date.isValid()) {
        *error = QStringLiteral("%1 is no day of the calendar").arg(text.left(10));
        return std::nullopt;
    }
    if (match.captured(4).isEmpty()) {
        const QDateTime start = (until ? date.addDays(1) : date).startOfDay();
        return start.toMSecsSinceEpoch();
    }
    const bool seconds = !match.captured(6).isEmpty();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), seconds ? match.captured(6).toInt() : 0);
    if (!time.isValid()) {
        *error = QStringLiteral("%1 is no time of day (00:00:00 to 23:59:59)").arg(text.mid(11));
        return std::nullopt;
    }
    const QDateTime moment(date, time);
    if (!moment.isValid() || moment.date() != date || moment.time() != time) {
        *error = QStringLiteral("%1 is no moment of local time here: the clocks skipped it").arg(text);
        return std::nullopt;
    }
    return moment.toMSecsSinceEpoch() + (until ? (seconds ? 1000 : 60000) : 0);
}

} // namespace morvelt
