#include "journal_fault.h"

#include <QRegularExpression>

namespace morvelt {

namespace {

// The SQLSTATE that sqlErrorText() put at the end of a server's error.
QString sqlState(const QString &text)
{
    static const QRegularExpression state(QStringLiteral("\\(SQLSTATE ([0-9A-Z]{5})\\)$"));
    return state.match(text).captured(1);
}

} // namespace

JournalFault::Cause faultCause(const QString &text)
{
    using Cause = JournalFault::Cause;
    const QString nativeCode = sqlState(text);
    const auto says = [&text](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // PostgreSQL's SQLSTATE, where a statement failed.
    if (nativeCode.size() == 5) {
        if (nativeCode == u"28P01" || nativeCode.startsWith(u"28"))
            return Cause::Authentication;
        if (nativeCode == u"3D000")
            return Cause::MissingDatabase;
        if (nativeCode == u"42P01")
            return Cause::MissingTable;
        if (nativeCode == u"42501")
            return Cause::MissingGrant;
        if (nativeCode == u"55P03" || nativeCode == u"40P01")
            return Cause::Locked;
        if (nativeCode == u"57014")
            return says("lock timeout") ? Cause::Locked : Cause::Timeout;
        if (nativeCode == u"53100")
            return Cause::DiskFull;
    }
    // The words of libpq, Qt and SQLite, where no statement ran.
    if (says("Driver not loaded"))
        return Cause::MissingDriver;
    if (says("of a newer Morvelt"))
        return Cause::NewerJournal;
    if (says("password authentication failed") || says("authentication failed") || says("no password supplied")
        || says("no pg_hba.conf entry") || (says("role \"") && says("does not exist")))
        return Cause::Authentication;
    if (says("database \"") && says("does not exist"))
        return Cause::MissingDatabase;
    if (says("permission denied"))
        return Cause::MissingGrant;
    if (says("relation \"") && says("does not exist"))
        return Cause::MissingTable;
    if (says("malformed") || says("not a database") || says("disk image"))
        return Cause::DamagedJournal;
    if (says("lock timeout") || says("database is locked") || says("deadlock"))
        return Cause::Locked;
    if (says("statement timeout") || says("timeout expired") || says("timed out"))
        return Cause::Timeout;
    if (says("database or disk is full") || says("No space left"))
        return Cause::DiskFull;
    return Cause::Unreachable;
}

bool refusesRecordAlone(const QString &text)
{
    const QString nativeCode = sqlState(text);
    // Data exceptions (a byte sequence, a value too long) and integrity
    // constraints, on PostgreSQL; their SQLite counterparts.
    if (nativeCode.size() == 5 && (nativeCode.startsWith(u"22") || nativeCode.startsWith(u"23")))
        return true;
    for (const char *words : {"constraint failed", "string or blob too big", "datatype mismatch"})
        if (text.contains(QLatin1String(words), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace morvelt
