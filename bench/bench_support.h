#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

// Resident memory figures of this process, in KiB: "VmRSS" now, "VmHWM" peak.
inline qint64 memoryKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

struct Stats
{
    double min = 0, median = 0, max = 0;
};

inline Stats stats(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.first(), values.at(values.size() / 2), values.last()};
}

// One row of the results table, printed for bench/run to collect.
inline void row(const QString &figure, const QString &ours, const QString &reference, double ratio,
                const QString &budget, bool pass)
{
    std::printf("ROW|%s|%s|%s|%.2f|%s|%s\n", qPrintable(figure), qPrintable(ours), qPrintable(reference), ratio,
                qPrintable(budget), pass ? "pass" : "FAIL");
    std::fflush(stdout);
}
