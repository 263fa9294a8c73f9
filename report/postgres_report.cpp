#include "report/postgres_report.h"

#include "journal/journal_database.h"
#include "journal/scoped_connection.h"
#include "report/libpq_functions.h"
#include "report/press_scan.h"
#include "report/report_parts.h"
#include "report/report_statements.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <array>
#include <atomic>
#include <charconv>
#include <functional>
#include <memory>

namespace morvelt {

namespace {

// One row of COPY's text form: its fields, tab between them, each with a
// backslash before what would end it; \N is none.
class CopyRow
{
public:
    // At most: the presses, their ids and launch files' errors.
    static constexpr int Fields = 13;

    // Whether the line holds `fields` fields.
    bool split(QByteArrayView line, int fields)
    {
        if (!line.endsWith('\n'))
            return false;
        const char *at = line.data();
        const char *const end = at + line.size() - 1;
        for (int field = 0; field < fields; ++field) {
            const char *start = at;
            bool escaped = false;
            while (at < end && *at != '\t') {
                escaped = escaped || *at == '\\';
                ++at;
            }
            if ((at == end) != (field == fields - 1))
                return false;
            const QByteArrayView raw(start, at - start);
            m_null[field] = escaped && raw == "\\N";
            m_fields[field] = escaped && !m_null[field] ? unescaped(raw, field) : raw;
            ++at;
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

// The presses not «Готово» by id: their group, and whether they were
// refused.
using Unfinished = QHash<QByteArray, std::pair<Group *, bool>>;

// The presses that `select` reads, streamed and counted into `scan`; where
// `unfinished` is given, with their ids and launch files' errors, those not
// «Готово» taken into it on the way, their launch files' errors counted.
bool streamPresses(const Libpq &pq, void *connection, const QByteArray &select, PressScan *scan,
                   Unfinished *unfinished, QString *error)
{
    {
        const Result started(pq, pq.exec(connection, "COPY (" + select + ") TO STDOUT"));
        if (started.status() != Libpq::CopyOut) {
            *error = started.errorText(connection);
            return false;
        }
    }
    CopyRow row;
    bool whole = true;
    char *line = nullptr;
    int size = 0;
    // Every row is taken, whatever one of them was: the COPY ends only so.
    while ((size = pq.getCopyData(connection, &line, 0)) > 0) {
        PressRow press;
        qint64 number = 0;
        if (whole && row.split(QByteArrayView(line, size), unfinished ? 13 : 11) && row.number(3, &press.bench)
            && row.number(8, &press.startedMs) && (row.isNull(6) || row.number(6, &number))) {
            press.folder = row.text(0);
            press.sha256 = row.text(1);
            press.host = row.text(2);
            press.user = row.text(4);
            press.series = row.text(5);
            if (!row.isNull(6))
                press.number = number;
            press.label = row.text(7);
            press.done = row.text(9) == "t";
            press.runEnd = row.text(10);
            Group *group = scan->take(press);
            if (unfinished && !press.done) {
                const bool refused = press.runEnd.isEmpty();
                unfinished->insert(row.text(11).toByteArray(), {group, refused});
                if (!row.text(12).isEmpty())
                    ++(refused ? group->refusals
                               : group->errors)[QString::fromUtf8(row.text(12)).replace(u'\n', u' ')];
            }
        } else {
            whole = false;
        }
        pq.freemem(line);
    }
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

// The error messages of the presses not «Готово» taken on the way,
// looked up by their ids, so many at a time.
constexpr qsizetype IdsAtOnce = 2000;

bool countMessages(const Libpq &pq, void *connection, Reading &reading, const Unfinished &unfinished,
                   QString *error)
{
    QList<QByteArray> ids;
    for (auto press = unfinished.cbegin(); press != unfinished.cend(); ++press) {
        char *literal = pq.escapeLiteral(connection, press.key().constData(), size_t(press.key().size()));
        if (!literal) {
            *error = QString::fromUtf8(pq.errorMessage(connection)).simplified();
            return false;
        }
        ids << QByteArray(literal);
        pq.freemem(literal);
    }
    for (qsizetype first = 0; first < ids.size(); first += IdsAtOnce) {
        const QByteArray statement = "SELECT press_id, text FROM messages WHERE kind = 'error' AND press_id IN ("
            + ids.mid(first, IdsAtOnce).join(", ") + ')';
        if (!reading.rows(QString::fromUtf8(statement), {}, [&](const QSqlQuery &row) {
                const auto found = unfinished.constFind(row.value(0).toString().toUtf8());
                if (found != unfinished.cend())
                    ++(found->second ? found->first->refusals
                                     : found->first->errors)[row.value(1).toString().replace(u'\n', u' ')];
            }, error))
            return false;
    }
    return true;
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

// The keys of the groups, in the order of the report's index, each found
// by one descent of it: a line's years hold a few hundred.
QString groupKeysStatement()
{
    return QStringLiteral(
        "WITH RECURSIVE g AS ((SELECT folder, firmware_sha256, host, bench, user_name FROM presses"
        " ORDER BY folder, firmware_sha256, host, bench, user_name LIMIT 1)"
        " UNION ALL SELECT n.* FROM g CROSS JOIN LATERAL (SELECT p.folder, p.firmware_sha256, p.host, p.bench,"
        " p.user_name FROM presses p WHERE (p.folder, p.firmware_sha256, p.host, p.bench, p.user_name)"
        " > (g.folder, g.firmware_sha256, g.host, g.bench, g.user_name)"
        " ORDER BY p.folder, p.firmware_sha256, p.host, p.bench, p.user_name LIMIT 1) n)"
        " SELECT folder, firmware_sha256, host, bench, user_name FROM g");
}

// The parts of a reading shared out among several connections: whole
// groups each, taken in turns by whichever reader is free.
class SharedParts
{
public:
    explicit SharedParts(QList<QByteArray> parts)
        : m_parts(std::move(parts))
    {
    }
    // The next part's SELECT; empty once all are taken.
    QByteArray take()
    {
        const qsizetype next = m_next.fetch_add(1);
        return next < m_parts.size() ? m_parts.at(next) : QByteArray();
    }
    // No part more is taken: the reading has failed.
    void stop() { m_next = m_parts.size(); }

private:
    const QList<QByteArray> m_parts;
    std::atomic<qsizetype> m_next{0};
};

// Reads parts until none is left.
bool readParts(const Libpq &pq, void *connection, SharedParts *parts, Groups *groups, QString *error)
{
    PressScan scan(groups);
    bool read = true;
    for (QByteArray part = parts->take(); read && !part.isEmpty(); part = parts->take())
        read = streamPresses(pq, connection, part, &scan, nullptr, error);
    scan.finish();
    if (!read)
        parts->stop();
    return read;
}

// A reader of parts on a connection of its own, in the snapshot of the
// reading's first; where it cannot connect (a server at its limit of
// connections), it reads none, and the others read its share.
class PartReader
{
public:
    PartReader(const Libpq &pq, const JournalTarget &target, const QByteArray &snapshot, SharedParts *parts)
        : m_thread(QThread::create([this, &pq, target, snapshot, parts] {
            const ScopedConnection connection(QStringLiteral("report-part"));
            QString why;
            void *own = libpqConnection(openJournalForReading(target, connection.name(), &why));
            const QByteArray start = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET TRANSACTION SNAPSHOT "
                + snapshot + "; SET LOCAL jit = off";
            if (own && command(pq, own, start.constData(), &why))
                m_read = readParts(pq, own, parts, &m_groups, &m_error);
        }))
    {
        m_thread->start();
    }
    ~PartReader() { m_thread->wait(); }

    // Once done, whether what it read was read whole, and its groups.
    bool finish(Groups *groups, QString *error)
    {
        m_thread->wait();
        groups->merge(m_groups);
        if (!m_read)
            *error = m_error;
        return m_read;
    }

private:
    std::unique_ptr<QThread> m_thread;
    Groups m_groups;
    bool m_read = true;
    QString m_error;
};

// How many connections read a whole journal's presses at once, the
// reading's own with them, and how many groups one part holds.
constexpr int Readers = 8;
constexpr int GroupsAPart = 4;

// A whole journal, or all of a folder, shared out: each server process
// reads its own groups from the report's index, while the reading's own
// connection does `meanwhile` first. Older journals, with no benches, are
// read on one connection.
bool readShared(const Libpq &pq, void *connection, const JournalTarget &target, Reading &reading,
                const QByteArray &where, const std::function<bool()> &meanwhile, Groups *groups, QString *error)
{
    QList<QByteArray> keys;
    bool quoted = true;
    QByteArray snapshot;
    if (!reading.rows(groupKeysStatement(), {}, [&](const QSqlQuery &row) {
            QByteArrayList values;
            for (const int column : {0, 1, 2, 4}) {
                const QByteArray text = row.value(column).toString().toUtf8();
                char *literal = pq.escapeLiteral(connection, text.constData(), size_t(text.size()));
                quoted = quoted && literal;
                values << (literal ? QByteArray(literal) : QByteArray());
                pq.freemem(literal);
            }
            values.insert(3, QByteArray::number(row.value(3).toLongLong()));
            keys << '(' + values.join(", ") + ')';
        }, error)
        || !reading.rows(QStringLiteral("SELECT pg_export_snapshot()"), {}, [&](const QSqlQuery &row) {
               const QByteArray name = row.value(0).toString().toUtf8();
               char *literal = pq.escapeLiteral(connection, name.constData(), size_t(name.size()));
               quoted = quoted && literal;
               snapshot = literal ? QByteArray(literal) : QByteArray();
               pq.freemem(literal);
           }, error))
        return false;
    if (!quoted || snapshot.isEmpty()) {
        *error = target.display() + QStringLiteral(": ") + QString::fromUtf8(pq.errorMessage(connection)).simplified()
            + QStringLiteral("; nothing is printed, as it could not be read whole");
        return false;
    }
    const QByteArray key = "(p.folder, p.firmware_sha256, p.host, p.bench, p.user_name)";
    QList<QByteArray> selects;
    for (qsizetype first = 0; first < keys.size(); first += GroupsAPart) {
        QByteArray part = where + " AND " + key + " >= " + keys.at(first);
        if (first + GroupsAPart < keys.size())
            part += " AND " + key + " < " + keys.at(first + GroupsAPart);
        selects << pressScanStatement(reading.version(), QString::fromUtf8(part)).toUtf8();
    }
    SharedParts parts(selects);
    std::vector<std::unique_ptr<PartReader>> others;
    for (int reader = 1; reader < std::min<qsizetype>(Readers, selects.size()); ++reader)
        others.push_back(std::make_unique<PartReader>(pq, target, snapshot, &parts));
    // The reading's own connection does its other work first.
    if (!meanwhile()) {
        parts.stop();
        return false;
    }
    QString why;
    bool read = readParts(pq, connection, &parts, groups, &why);
    for (const auto &other : others) {
        QString otherWhy;
        if (!other->finish(groups, &otherWhy) && read) {
            read = false;
            why = otherWhy;
        }
    }
    if (!read)
        *error = target.display() + QStringLiteral(": ") + why
            + QStringLiteral("; nothing is printed, as it could not be read whole");
    return read;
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
    QByteArray where;
    if (!command(*pq, connection, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL jit = off", &why)
        || !pq->writeIn(connection, narrowed.where, narrowed.values, &where, &why))
        return fail();
    // The error messages are counted by the server meanwhile, into groups
    // of their own, as the presses' groups are read on several connections.
    Groups errors;
    const auto countErrors = [&] { return readErrors(reading, reading.version(), narrowed, &errors, error); };
    if (!request.fromMs && !request.untilMs && reading.version() >= 3) {
        if (!readShared(*pq, connection, target, reading, where, countErrors, groups, error))
            return false;
    } else {
        // Some days are found by their times, on one connection: the
        // presses not «Готово» are taken from them on the way, and their
        // messages looked up.
        PressScan scan(groups);
        Unfinished unfinished;
        const QByteArray select =
            pressScanStatement(reading.version(), QString::fromUtf8(where), true, ScanOrder::Numbers).toUtf8();
        const bool read = streamPresses(*pq, connection, select, &scan, &unfinished, &why);
        scan.finish();
        if (!read)
            return fail();
        if (!countMessages(*pq, connection, reading, unfinished, error))
            return false;
    }
    for (auto &[key, counted] : errors) {
        Group &group = (*groups)[key];
        group.errors = std::move(counted.errors);
        group.refusals = std::move(counted.refusals);
    }
    if (!command(*pq, connection, "COMMIT", &why))
        return fail();
    return true;
}

} // namespace morvelt
