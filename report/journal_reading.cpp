#include "report/journal_reading.h"

#include "journal/journal_database.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStringList>

namespace morvelt {

QString damageText(const QSqlError &error)
{
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code != 11 && code != 26) // SQLITE_CORRUPT, SQLITE_NOTADB
        return sqlErrorText(error);
    return QStringLiteral("the journal is damaged (%1)").arg(sqlErrorText(error));
}

namespace {

// A damaged page anywhere of an SQLite file fails the reading before
// anything is printed, as a report of what happened to be readable would be
// taken for the whole.
bool checkWhole(QSqlDatabase &db, QString *error)
{
    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check"))) {
        *error = damageText(check.lastError());
        return false;
    }
    QStringList problems;
    while (check.next())
        problems << check.value(0).toString();
    if (check.lastError().isValid()) {
        *error = damageText(check.lastError());
        return false;
    }
    if (problems == QStringList{QStringLiteral("ok")})
        return true;
    *error = QStringLiteral("the journal is damaged (%1); keep a copy of it, and see what "
                            "`sqlite3 FILE .recover` saves")
                 .arg(problems.isEmpty() ? QStringLiteral("no answer to a check") : problems.first().simplified());
    return false;
}

} // namespace

Reading::Reading(const JournalTarget &target, QString *error, Check check)
    : m_connection(QStringLiteral("report"))
    , m_target(target)
{
    m_ok = open(check, error);
    if (!m_ok)
        *error = target.display() + QStringLiteral(": ") + *error;
}

Reading::~Reading()
{
    if (m_check.joinable())
        m_check.join();
}

bool Reading::whole(QString *error)
{
    if (!m_check.joinable())
        return true;
    m_check.join();
    if (m_checkError.isEmpty())
        return true;
    *error = m_target.display() + QStringLiteral(": ") + m_checkError;
    return false;
}

bool Reading::rows(const QString &statement, const QVariantList &values,
                   const std::function<void(const QSqlQuery &)> &take, QString *error)
{
    QSqlQuery query(m_connection.database());
    query.setForwardOnly(true);
    query.prepare(statement);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec()) {
        while (query.next())
            take(query);
    }
    // The last row and an error alike end next().
    if (!query.lastError().isValid())
        return true;
    *error = m_target.display() + QStringLiteral(": ") + damageText(query.lastError())
        + QStringLiteral("; nothing is printed, as it could not be read whole");
    return false;
}

bool Reading::open(Check check, QString *error)
{
    const bool isSqlite = sqlite();
    if (isSqlite && !QFileInfo::exists(m_target.path)) {
        *error = QStringLiteral("there is no journal here yet");
        return false;
    }
    QSqlDatabase db = openJournalForReading(m_target, m_connection.name(), error);
    if (!db.isOpen())
        return false;
    if (isSqlite && check == Check::First && !checkWhole(db, error))
        return false;
    if (!readJournalVersion(db, &m_version, error))
        return false;
    if (m_version == 0) {
        *error = QStringLiteral("there is no journal here yet");
        return false;
    }
    if (isNewerJournal(m_version, error))
        return false;
    if (isSqlite && check == Check::Alongside) {
        // A file of a line's years takes seconds to check, about as long as
        // the report's statements take to read it: the two take a core each.
        m_check = std::thread([this] {
            const ScopedConnection connection(QStringLiteral("report-check"));
            QString why;
            QSqlDatabase db = openJournalForReading(m_target, connection.name(), &why);
            if (!db.isOpen() || !checkWhole(db, &why))
                m_checkError = why;
        });
    }
    return true;
}

} // namespace morvelt
