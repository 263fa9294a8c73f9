#include "report/postgres_report.h"

#include "journal/journal_database.h"
#include "report/libpq_functions.h"
#include "report/press_scan.h"
#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <charconv>

namespace morvelt {

namespace {

// The statement with its values written in, as COPY takes no bound ones:
// numbers as they are, texts quoted by libpq.
bool withValues(const Libpq &pq, void *connection, const QString &statement, const QVariantList &values,
                QByteArray *out, QString *error)
{
    const QByteArray text = statement.toUtf8();
    qsizetype next = 0;
    for (const char c : text) {
        if (c != '?' || next >= values.size()) {
            out->append(c);
            continue;
        }
        const QVariant &value = values.at(next++);
        if (value.typeId() != QMetaType::QString) {
            out->append(QByteArray::number(value.toLongLong()));
            continue;
        }
        const QByteArray given = value.toString().toUtf8();
        char *quoted = pq.escapeLiteral(connection, given.constData(), size_t(given.size()));
        if (!quoted) {
            *error = QString::fromUtf8(pq.errorMessage(connection)).simplified();
            return false;
        }
        out->append(quoted);
        pq.freemem(quoted);
    }
    return true;
}

// One row of COPY's text form: its fields, tab between them, each with a
// backslash before what would end it; \N is none.
class CopyRow
{
public:
    static constexpr int Fields = 11;

    bool split(QByteArrayView line)
    {
        if (!line.endsWith('\n'))
            return false;
        line.chop(1);
        int field = 0;
        while (field < Fields) {
            const qsizetype tab = line.indexOf('\t');
            if ((tab < 0) != (field == Fields - 1))
                return false;
            const QByteArrayView raw = tab < 0 ? line : line.first(tab);
            m_null[field] = raw == "\\N";
            m_fields[field] = raw.contains('\\') && !m_null[field] ? unescaped(raw, field) : raw;
            if (tab >= 0)
                line = line.sliced(tab + 1);
            ++field;
        }
        return true;
    }

    QByteArrayView text(int field) const { return m_fields[field]; }
    bool isNull(int field) const { return m_null[field]; }
    bool number(int field, qint64 *value) const
    {
        const QByteArrayView digits = m_fields[field];
        const auto [end, why] = std::from_chars(digits.data(), digits.data() + digits.size(), *value);
        return why == std::errc() && end == digits.data() + digits.size();
    }

private:
    QByteArrayView unescaped(QByteArrayView raw, int field)
    {
        QByteArray &out = m_scratch[field];
        out.clear();
        for (qsizetype i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\\' && i + 1 < raw.size()) {
                c = raw[++i];
                switch (c) {
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                case 'v': c = '\v'; break;
                default: break; // a backslash, or the character itself
                }
            }
            out.append(c);
        }
        return out;
    }

    std::array<QByteArrayView, Fields> m_fields;
    std::array<bool, Fields> m_null{};
    std::array<QByteArray, Fields> m_scratch;
};

// A result of libpq's, let go of at the end of its scope.
class Result
{
public:
    Result(const Libpq &pq, void *result)
        : m_pq(pq)
        , m_result(result)
    {
    }
    ~Result()
    {
        if (m_result)
            m_pq.clear(m_result);
    }
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    void *get() const { return m_result; }
    int status() const { return m_result ? m_pq.resultStatus(m_result) : -1; }
    // Worded as every other error of the database is, with its SQLSTATE.
    QString errorText(void *connection) const
    {
        const char *message = m_result ? m_pq.resultErrorMessage(m_result) : nullptr;
        const char *state = m_result ? m_pq.resultErrorField(m_result, 'C') : nullptr;
        const QString text = QString::fromUtf8(message && *message ? message : m_pq.errorMessage(connection));
        return sqlErrorText(QSqlError(QString(), text, QSqlError::StatementError, QString::fromLatin1(state)));
    }

private:
    const Libpq &m_pq;
    void *m_result;
};

// The presses, streamed in the order of the report's index and counted.
bool scanPresses(const Libpq &pq, void *connection, int version, const Narrowing &narrowed, Groups *groups,
                 QString *error)
{
    QByteArray statement = "COPY (";
    if (!withValues(pq, connection, pressScanStatement(version, narrowed.where), narrowed.values, &statement, error))
        return false;
    statement += ") TO STDOUT";
    {
        const Result started(pq, pq.exec(connection, statement.constData()));
        if (started.status() != Libpq::CopyOut) {
            *error = started.errorText(connection);
            return false;
        }
    }
    PressScan scan(groups);
    CopyRow row;
    bool whole = true;
    char *line = nullptr;
    int size = 0;
    // Every row is taken, whatever one of them was: the COPY ends only so.
    while ((size = pq.getCopyData(connection, &line, 0)) > 0) {
        PressRow press;
        qint64 started = 0;
        if (whole && row.split(QByteArrayView(line, size)) && row.number(3, &press.bench)
            && row.number(8, &started)) {
            press.folder = row.text(0);
            press.sha256 = row.text(1);
            press.host = row.text(2);
            press.user = row.text(4);
            press.series = row.text(5);
            qint64 number = 0;
            if (!row.isNull(6) && row.number(6, &number))
                press.number = number;
            press.label = row.text(7);
            press.startedMs = started;
            press.done = row.text(9) == "t";
            press.runEnd = row.text(10);
            if (row.isNull(6) || press.number)
                scan.take(press);
            else
                whole = false;
        } else {
            whole = false;
        }
        pq.freemem(line);
    }
    scan.finish();
    // The COPY's end: whether the server sent it all.
    bool ended = size == -1;
    QString why;
    while (void *result = pq.getResult(connection)) {
        const Result done(pq, result);
        if (done.status() != Libpq::CommandOk && why.isEmpty()) {
            why = done.errorText(connection);
            ended = false;
        }
    }
    if (!ended) {
        *error = why.isEmpty() ? QString::fromUtf8(pq.errorMessage(connection)).simplified() : why;
        return false;
    }
    if (!whole)
        *error = QStringLiteral("the server sent a press in a form that is not understood");
    return whole;
}

// Per group, each error message and each launch file's error of its
// presses not «Готово», counted by the server.
bool readErrors(Reading &reading, int version, const Narrowing &narrowed, Groups *groups, QString *error)
{
    const ReportStatements statements = reportStatements(version, narrowed.where);
    return reading.rows(statements.errors, narrowed.values + narrowed.values, [&](const QSqlQuery &row) {
        Group &group = (*groups)[GroupKey{row.value(0).toString(), row.value(1).toString(), row.value(2).toString(),
                                          row.value(3).toInt(), row.value(4).toString()}];
        (row.value(5).toInt() ? group.refusals : group.errors)[row.value(6).toString().replace(u'\n', u' ')] +=
            row.value(7).toLongLong();
    }, error);
}

// Statements that return no rows, in one round trip.
bool command(const Libpq &pq, void *connection, const char *statements, QString *error)
{
    const Result result(pq, pq.exec(connection, statements));
    if (result.status() == Libpq::CommandOk)
        return true;
    *error = result.errorText(connection);
    return false;
}

} // namespace

bool readPostgresGroups(const JournalTarget &target, Reading &reading, const ReportRequest &request, Groups *groups,
                        QString *error)
{
    const Narrowing narrowed = narrowing(request);
    void *connection = libpqConnection(reading.database());
    const Libpq *pq = loadedLibpq();
    QString why;
    const auto fail = [&] {
        *error = target.display() + QStringLiteral(": ") + why
            + QStringLiteral("; nothing is printed, as it could not be read whole");
        return false;
    };
    if (!connection || !pq) {
        why = QStringLiteral("the libpq of Qt's PostgreSQL driver cannot be reached");
        return fail();
    }
    // One snapshot: the counts and the messages of the same presses,
    // whatever the benches write meanwhile. No statement here runs twice:
    // compiling one costs more than it saves.
    if (!command(*pq, connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL jit = off", &why)
        || !scanPresses(*pq, connection, reading.version(), narrowed, groups, &why))
        return fail();
    if (!readErrors(reading, reading.version(), narrowed, groups, error))
        return false;
    if (!command(*pq, connection, "COMMIT", &why))
        return fail();
    return true;
}

} // namespace morvelt
