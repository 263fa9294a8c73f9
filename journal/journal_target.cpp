#include "journal_target.h"

#include "ascii_text.h"
#include "postgres_connection.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace morvelt {

QString JournalTarget::display() const
{
    if (kind == Kind::SQLite)
        return path;
    return postgresUriWithoutSecrets(uri).toString();
}

QString JournalTarget::key() const
{
    if (kind == Kind::SQLite)
        return QStringLiteral("sqlite:") + path;
    return uri.toString(QUrl::RemovePassword | QUrl::NormalizePathSegments);
}

QString defaultJournalPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/morvelt/journal.sqlite");
}

namespace {

// The names of the URI's query parameters, percent-decoded.
QStringList queryNames(const QUrl &uri)
{
    QStringList names;
    for (const QString &pair : uri.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts))
        names << QUrl::fromPercentEncoding(pair.section(u'=', 0, 0).toLatin1());
    return names;
}

std::optional<JournalTarget> postgresTarget(QString text, QString *error)
{
    // libpq takes a blank in a value as it stands (application_name=Line 2).
    text.replace(u' ', QStringLiteral("%20"));
    const QUrl uri(text, QUrl::StrictMode);
    // Said without the URI itself, which may hold a password.
    const auto bad = [&](const QString &why) {
        *error = QStringLiteral("the PostgreSQL URI is of a bad form: %1; write "
                                "postgresql://[user[:password]@][host][:port][/database][?parameter=value&...]")
                     .arg(why);
        return std::nullopt;
    };
    if (!uri.isValid())
        return bad(QStringLiteral("it cannot be read as a URI"));
    if (uri.port() == 0)
        return bad(QStringLiteral("its port is not a number from 1 to 65535"));
    if (uri.path().count(u'/') > 1)
        return bad(QStringLiteral("it names more than one database"));
    if (uri.hasFragment())
        return bad(QStringLiteral("it has a fragment (#...)"));
    // libpq takes a dbname parameter over the path's database: one of the
    // two would be ignored without a word.
    if (uri.path().size() > 1 && queryNames(uri).contains(QLatin1String("dbname")))
        return bad(QStringLiteral("it gives the database twice, in its path and as dbname"));
    if (const QString problem = postgresUriProblem(uri); !problem.isEmpty())
        return bad(problem);
    JournalTarget target;
    target.kind = JournalTarget::Kind::PostgreSQL;
    target.uri = uri;
    return target;
}

// The scheme of a URI (RFC 3986: a letter, then letters, digits, "+", "-"
// and "."), where the text begins with one and "://"; empty otherwise.
QString uriScheme(const QString &text)
{
    const qsizetype end = text.indexOf(QLatin1String("://"));
    if (end < 1 || !isAsciiLetter(text.at(0)))
        return QString();
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = text.at(i);
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return QString();
    }
    return text.left(end);
}

} // namespace

std::optional<JournalTarget> parseJournalTarget(const QString &text, QString *error)
{
    if (const QString scheme = uriScheme(text); !scheme.isEmpty()) {
        const QString name = scheme.toLower();
        if (name == u"postgresql" || name == u"postgres")
            return postgresTarget(text, error);
        *error = QStringLiteral("%1:// is not a journal Morvelt can keep: give a file path (SQLite) or a "
                                "postgresql:// URI")
                     .arg(scheme);
        return std::nullopt;
    }

    JournalTarget target;
    target.path = QFileInfo(text.isEmpty() ? defaultJournalPath() : text).absoluteFilePath();
    const QFileInfo file(target.path);
    if (file.isDir()) {
        *error = QStringLiteral("%1 is a folder; the journal is a file in it, such as %1/journal.sqlite")
                     .arg(target.path);
        return std::nullopt;
    }
    if (file.exists() && file.size() > 0) {
        QFile in(target.path);
        if (!in.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: %2").arg(target.path, in.errorString());
            return std::nullopt;
        }
        if (in.read(16) != QByteArray("SQLite format 3\0", 16)) {
            *error = QStringLiteral("%1 is not an SQLite database; Morvelt writes its journal into none other")
                         .arg(target.path);
            return std::nullopt;
        }
    }
    return target;
}

} // namespace morvelt
