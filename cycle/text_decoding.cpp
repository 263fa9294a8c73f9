#include "text_decoding.h"

#include <QStringDecoder>

namespace morvelt {

QString decodeLaunchText(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251", QStringDecoder::Flag::Stateless);
    if (cp1251.isValid())
        return cp1251.decode(bytes);
    return QString::fromLatin1(bytes);
}

QString decodeLaunchText(QByteArrayView part, QByteArrayView whole)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString checked = utf8.decode(whole);
    if (!utf8.hasError())
        return QString::fromUtf8(part);
    QStringDecoder cp1251("windows-1251", QStringDecoder::Flag::Stateless);
    if (cp1251.isValid())
        return cp1251.decode(part);
    return QString::fromLatin1(part);
}

QString displayText(QByteArrayView bytes)
{
    QString text = decodeLaunchText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar(u'\0'), QChar(0x2400));
    return text;
}

} // namespace morvelt
