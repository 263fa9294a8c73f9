/*
 * Looks up libpq's functions by name, once per process, and writes values into a statement's text
 * where none can be bound. The table is handed out only if every lookup succeeded, so a caller
 * checks one pointer. writeIn needs a live connection, as libpq does the quoting.
 */
#include "report/libpq_functions.h"


#include <QSqlDriver>
#include <QVariant>

namespace morvelt {

const Libpq *loadedLibpq()
{
    // The first outcome is kept, a nullptr too, so the first call belongs after Qt's driver has
    // loaded libpq.
    static const Libpq *const found = []() -> const Libpq * {
        static Libpq functions;
        bool all = true;
        const auto take = [&all](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(loadedLibpqFunction(name));
            all = all && function;
        };
        take(functions.exec, "PQexec");
        take(functions.resultStatus, "PQresultStatus");
        take(functions.resultErrorMessage, "PQresultErrorMessage");
        take(functions.resultErrorField, "PQresultErrorField");
        take(functions.clear, "PQclear");
        take(functions.getCopyData, "PQgetCopyData");
        take(functions.getResult, "PQgetResult");
        take(functions.errorMessage, "PQerrorMessage");
        take(functions.escapeLiteral, "PQescapeLiteral");
        take(functions.freemem, "PQfreemem");
        return all ? &functions : nullptr;
    }();
    return found;
}

bool Libpq::writeIn(void *connection, const QString &statement, const QVariantList &values, QByteArray *out,
                    QString *error) const
{
    const QByteArray text = statement.toUtf8();
    qsizetype next = 0;
    bool quoted = false;
    for (const char c : text) {
        // A doubled quote inside a text flips this twice and leaves it as it was.
        quoted = quoted != (c == '\'');
        if (c != '?' || quoted || next >= values.size()) {
            out->append(c);
            continue;
        }
        const QVariant &value = values.at(next++);
        // Whatever is not a QString goes through toLongLong, so callers pass integers or texts.
        if (value.typeId() != QMetaType::QString) {
            out->append(QByteArray::number(value.toLongLong()));
            continue;
        }
        const QByteArray given = value.toString().toUtf8();
        char *literal = escapeLiteral(connection, given.constData(), size_t(given.size()));
        if (!literal) {
            *error = QString::fromUtf8(errorMessage(connection)).simplified();
            return false;
        }
        // The literal brings its own quotes. It is libpq's memory, so freemem releases it, not
        // free().
        out->append(literal);
        freemem(literal);
    }
    return true;
}

} // namespace morvelt
