#pragma once

#include <QString>

namespace morvelt {

// The statements behind the text report of a PostgreSQL journal that the
// server answers grouped (the presses themselves are streamed, press_scan.h).
// `where` narrows the presses, a condition on table `p`; each statement's
// rows begin with their group's key: folder, firmware SHA-256, host, bench
// and user.
struct ReportStatements
{
    // Per group, each error message and each launch file's error of its
    // presses not «Готово», with whether they were refused (1) or ran (0),
    // and its count; `where` is used twice.
    QString errors;
};

ReportStatements reportStatements(int version, const QString &where);

// What a press that went well ended in, as the journal holds it.
QString doneText();

} // namespace morvelt
