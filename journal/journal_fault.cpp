#include "journal_fault.h"

#include "journal_database.h"

#include <QRegularExpression>

namespace morvelt {

namespace {

// The SQLSTATE that sqlErrorText() put at the end of a server's error.
QString sqlState(const QString &text)
{
    static const QRegularExpression state(QStringLiteral("\\(SQLSTATE ([0-9A-Z]{5})\\)$"));
    return state.match(text).captured(1);
}

// The owner that olderJournalError() names.
const QRegularExpression &ownerNamed()
{
    static const QRegularExpression owner(QStringLiteral("their owner \"((?:[^\"]|\"\")*)\" must start"));
    return owner;
}

QString quoted(const QString &name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace

JournalFault::Cause faultCause(const QString &text)
{
    using Cause = JournalFault::Cause;
    const QString nativeCode = sqlState(text);
    const auto says = [&text](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // Morvelt's own words, which end in the driver's or the server's.
    if (says("the server did not answer within"))
        return Cause::Timeout;
    if (ownerNamed().match(text).hasMatch())
        return Cause::OlderJournal;
    if (says("PostgreSQL driver is not installed"))
        return Cause::MissingDriver;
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

JournalFault journalFault(const QString &error)
{
    if (error.isEmpty())
        return {};
    JournalFault fault;
    fault.cause = faultCause(error);
    fault.detail = error;
    if (fault.cause == JournalFault::Cause::OlderJournal)
        fault.owner = ownerNamed().match(error).captured(1).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return fault;
}

QString olderJournalError(int version, const QString &owner, const QString &role, const QString &error)
{
    return QStringLiteral("the journal's tables are of version %1, and the role %2 may not bring them up to version "
                          "%3: their owner %4 must start this Morvelt once with this journal (%5)")
        .arg(version)
        .arg(quoted(role))
        .arg(journalSchemaVersion())
        .arg(quoted(owner), error);
}

QString noAnswerError(int ms, const QString &error)
{
    return QStringLiteral("the server did not answer within %1 s, and the connection was given up (%2)")
        .arg(ms / 1000.0)
        .arg(error);
}

QString faultRemedy(const JournalFault &fault)
{
    using Cause = JournalFault::Cause;
    switch (fault.cause) {
    case Cause::Authentication:
        return QStringLiteral("Сервер не принимает имя пользователя или пароль. Проверьте строку для этого сервера "
                              "в файле ~/.pgpass (или PGPASSFILE) и имя пользователя в адресе журнала.");
    case Cause::MissingDatabase:
        return QStringLiteral("На сервере нет базы данных, названной в адресе журнала. Создайте её или исправьте "
                              "адрес.");
    case Cause::MissingTable:
        return QStringLiteral("В базе данных нет таблиц журнала, и создать их нельзя. Запустите Morvelt с этим "
                              "журналом один раз от имени владельца базы.");
    case Cause::MissingGrant:
        if (!fault.grants.isEmpty())
            return QStringLiteral("У пользователя журнала нет прав брать номера плат. Владелец таблиц журнала "
                                  "должен выдать их: %1")
                .arg(fault.grants.join(u' '));
        return QStringLiteral("У пользователя нет прав на таблицы журнала. Владелец базы должен выдать ему права "
                              "INSERT и SELECT на таблицы presses, messages, firmware и morvelt_journal.");
    case Cause::MissingDriver:
        return QStringLiteral("Не установлен драйвер PostgreSQL для Qt. Установите пакет libqt6sql6-psql "
                              "(sudo apt-get install libqt6sql6-psql) и запустите Morvelt снова.");
    case Cause::NewerJournal:
        return QStringLiteral("Журнал ведёт более новая версия Morvelt. Обновите Morvelt на этом стенде.");
    case Cause::OlderJournal:
        return QStringLiteral("Таблицы журнала сделаны более старой версией Morvelt, и этот пользователь не может "
                              "перевести их на новую. %1 должен один раз запустить новую версию Morvelt с этим "
                              "журналом; права пользователей стендов менять не нужно.")
            .arg(fault.owner.isEmpty() ? QStringLiteral("Владелец таблиц журнала")
                                       : QStringLiteral("Владелец таблиц журнала, пользователь %1,").arg(fault.owner));
    case Cause::DamagedJournal:
        return QStringLiteral("Файл журнала повреждён. Сохраните его копию и укажите новый файл журнала.");
    default:
        return {};
    }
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
