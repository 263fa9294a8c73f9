#include "report/libpq_functions.h"

#include <QSqlDriver>
#include <QVariant>

namespace morvelt {

const Libpq *loadedLibpq()
{
    static const Libpq *const found = []() -> const Libpq * {
        static Libpq functions;
        bool all = true;
        const auto take = [&all](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(libpqFunction(name));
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

void *libpqConnection(const QSqlDatabase &db)
{
    if (!db.isOpen() || db.driverName() != u"QPSQL" || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // PGconn, which Qt names by its struct's name.
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

} // namespace morvelt
