#include "process_start.h"

#include <QFile>
#include <QList>
#include <QString>

namespace morvelt {

// The start time in clock ticks since boot, field 22 of /proc/PID/stat.
QByteArray processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The name, field 2, may hold blanks: count from its closing bracket.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

} // namespace morvelt
