#include "json_rows.h"

#include <QString>

#include <utility>

namespace morvelt {

JsonRows::JsonRows(const QStringList &columns)
{
    for (const QString &column : columns) {
        QByteArray key;
        appendString(key, column.toUtf8());
        m_keys.append(key + ':');
    }
}

void JsonRows::append(const QVariantList &row)
{
    m_text += m_rows++ == 0 ? '[' : ',';
    m_text += '{';
    for (qsizetype i = 0; i < m_keys.size(); ++i) {
        if (i > 0)
            m_text += ',';
        m_text += m_keys.at(i);
        appendValue(row.at(i));
    }
    m_text += '}';
}

QByteArray JsonRows::take()
{
    if (m_rows == 0)
        return QByteArrayLiteral("[]");
    m_text += ']';
    m_rows = 0;
    return std::exchange(m_text, {});
}

void JsonRows::appendValue(const QVariant &value)
{
    if (value.isNull()) {
        m_text += "null";
        return;
    }
    switch (value.metaType().id()) {
    case QMetaType::QByteArray:
        // bytea's hex form, its backslash escaped for JSON.
        m_text += "\"\\\\x";
        m_text += value.toByteArray().toHex();
        m_text += '"';
        return;
    case QMetaType::QString:
        appendString(m_text, value.toString().toUtf8());
        return;
    default:
        m_text += QByteArray::number(value.toLongLong());
        return;
    }
}

void JsonRows::appendString(QByteArray &to, const QByteArray &utf8)
{
    static constexpr char Hex[] = "0123456789abcdef";
    to.reserve(to.size() + utf8.size() + 2);
    to += '"';
    qsizetype plain = 0; // the start of the bytes that need no escape
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8.at(i));
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        to.append(utf8.constData() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': to += "\\\""; break;
        case '\\': to += "\\\\"; break;
        case '\n': to += "\\n"; break;
        case '\r': to += "\\r"; break;
        case '\t': to += "\\t"; break;
        default:
            to += "\\u00";
            to += Hex[c >> 4];
            to += Hex[c & 0xf];
        }
    }
    to.append(utf8.constData() + plain, utf8.size() - plain);
    to += '"';
}

} // namespace morvelt
