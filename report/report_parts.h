#pragma once

#include "report/journal_report.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace morvelt {

// What the forms of reading back share.

// The columns that came with version 3, or what they read as in an older
// journal, which has none.
struct Version3Columns
{
    QString series, number, label, bench;
    explicit Version3Columns(int version, const QString &table = {});
};

// The presses a request is about: a WHERE clause on table `p` and its values.
struct Narrowing
{
    QString where;
    QVariantList values;
};
Narrowing narrowing(const ReportRequest &request);

// A bench as the report names it: its host and its number there.
QString benchText(const QString &host, int bench);

} // namespace morvelt
