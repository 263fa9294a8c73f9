#include "report/report_statements.h"

namespace morvelt {

QString doneText()
{
    return QStringLiteral("Готово");
}

ReportStatements reportStatements(int version, const QString &where)
{
    // Journals from before version 3 have no benches and no board numbers.
    const bool v3 = version >= 3;
    const QString key = QStringLiteral("p.folder, p.firmware_sha256, p.host, %1, p.user_name")
                            .arg(v3 ? QStringLiteral("p.bench") : QStringLiteral("-1"));
    const QString groupKey = v3 ? key : QStringLiteral("p.folder, p.firmware_sha256, p.host, p.user_name");
    // Written into the statements, not bound: the index of the presses not
    // «Готово» is then one that they can use.
    const QString done = u'\'' + doneText() + u'\'';
    const QString refused = QStringLiteral("CASE WHEN p.run_end = '' THEN 1 ELSE 0 END");

    // A press refused before anything ran (its launch file unreadable, no
    // board number to give) is no press of a board: counted apart.
    ReportStatements statements;
    // A press with an error message is not «Готово»: the messages of those
    // presses alone, from their index.
    statements.errors =
        QStringLiteral("SELECT %1, %4, m.text, count(*) FROM presses p"
                       " JOIN messages m ON m.press_id = p.id AND m.kind = 'error'"
                       " WHERE %3 AND p.outcome <> %5 GROUP BY %2, %4, m.text"
                       " UNION ALL SELECT %1, %4, p.launch_file_error, count(*) FROM presses p"
                       " WHERE %3 AND p.outcome <> %5 AND p.launch_file_error <> '' GROUP BY %2, %4, p.launch_file_error")
            .arg(key, groupKey, where, refused, done);
    return statements;
}

} // namespace morvelt
