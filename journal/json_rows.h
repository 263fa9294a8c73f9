#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariant>

namespace morvelt {

// Rows as the JSON text that PostgreSQL's json_populate_recordset reads:
// an array of objects keyed by column. Texts go as they are (a NUL is the
// caller's to replace), numbers in digits, bytes as bytea's hex, a null
// value as null. Written straight into one buffer: a catch-up sends tens of
// MiB of it.
class JsonRows
{
public:
    explicit JsonRows(const QStringList &columns);

    void append(const QVariantList &row);
    qsizetype bytes() const { return m_text.size(); }
    // The text of the rows appended since the last take.
    QByteArray take();

private:
    void appendValue(const QVariant &value);
    static void appendString(QByteArray &to, const QByteArray &utf8);

    QList<QByteArray> m_keys; // `"column":`
    QByteArray m_text;
    int m_rows = 0;
};

} // namespace morvelt
