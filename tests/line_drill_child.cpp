// A bench caught inside its reservation, for the line's drills: a session
// of Morvelt's own on TARGET that has locked the series' row (SELECT … FOR
// UPDATE) and not yet committed. Writes "held", then waits for its end (a
// SIGSTOP freezes it there, a SIGKILL ends it).
//
//   line_drill_child TARGET SERIES
#include "journal_database.h"
#include "journal_target.h"
#include "scoped_connection.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>
#include <unistd.h>

using namespace morvelt;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QString error;
    const std::optional<JournalTarget> target = parseJournalTarget(QString::fromLocal8Bit(argv[1]), &error);
    if (!target)
        return 2;
    const ScopedConnection connection(QStringLiteral("drill"));
    QSqlDatabase db = openJournalDatabase(*target, connection.name(), 3000, &error);
    if (!db.isOpen() || !db.transaction()) {
        std::fprintf(stderr, "line_drill_child: %s\n", qPrintable(error + db.lastError().text()));
        return 1;
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT next_number FROM board_series WHERE name = ? FOR UPDATE"));
    query.addBindValue(QString::fromLocal8Bit(argv[2]));
    if (!query.exec() || !query.next()) {
        std::fprintf(stderr, "line_drill_child: %s\n", qPrintable(query.lastError().text()));
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
