#include "board_placeholder.h"

#include "number_file.h"
#include "text_decoding.h"

#include <QDir>
#include <QFile>

namespace morvelt {

namespace {

const QByteArray Opening = QByteArrayLiteral("{board");

bool isSeriesByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
        || c == '-';
}

// A prefix stays one word of the line and reads back as written.
bool isPrefixByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7f && c != '{' && c != '}' && c != ':' && c != '#' && c != '"' && c != '\'';
}

QString malformedText(const QByteArray &written)
{
    return QStringLiteral("Номер платы в командной строке записан неверно: «%1». Пишите {board:СЕРИЯ}, "
                          "{board:СЕРИЯ:le4} (байты номера, le или be, от 1 до 8), {board:СЕРИЯ:LN2-######} "
                          "(текст: приставка и номер с нулями впереди) или {board:СЕРИЯ:hex@0x7C:le4} (файл Intel "
                          "HEX с байтами номера или текстом по адресу). Программирование не начато.")
        .arg(decodeLaunchText(written));
}

// "1 байт", "2 байта", "5 байт"
QString bytesText(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" байт") : count < 5 ? QStringLiteral(" байта")
                                                                                     : QStringLiteral(" байт"));
}

QByteArray bytesOf(qint64 number, int width, bool bigEndian)
{
    QList<QByteArray> bytes;
    for (int i = 0; i < width; ++i)
        bytes << QByteArrayLiteral("0x") + QByteArray::number((number >> (8 * i)) & 0xff, 16).rightJustified(2, '0');
    if (bigEndian)
        std::reverse(bytes.begin(), bytes.end());
    return bytes.join(',');
}

} // namespace

QByteArray BoardPlaceholders::numberFile(qint64 number, const Place &place, const QByteArray &value, NumberFiles *files,
                                         QString *error) const
{
    // The bytes themselves: "0x2a,0x04" of the bytes' form, the text as it is.
    QByteArray bytes;
    if (place.form == Place::Form::Bytes) {
        for (const QByteArray &byte : value.split(','))
            bytes.append(char(byte.mid(2).toUInt(nullptr, 16)));
    } else {
        bytes = value;
    }
    // A text longer than its zeros runs on past what the address allows.
    if (qint64(place.address) + bytes.size() > 0x100000000) {
        *error = QStringLiteral("Номер платы %1 не помещается до конца памяти от адреса места «%2». "
                                "Программирование не начато.")
                     .arg(number)
                     .arg(decodeLaunchText(place.written));
        return {};
    }
    // The name says what the file holds, so that the command line on the
    // press's record does too.
    const QString name = QStringLiteral("%1-%2-at-0x%3-%4.hex")
                             .arg(m_series)
                             .arg(number)
                             .arg(place.address, 0, 16)
                             .arg(QString::fromLatin1(bytes.toHex()).left(64));
    QString why = QStringLiteral("нет места для файла");
    const QString path = files ? files->write(name, place.address, bytes, &why) : QString();
    // The line splits at blanks and groups by quotes: a path with either
    // could not stand in it.
    if (path.isEmpty() || path.contains(u' ') || path.contains(u'\t') || path.contains(u'"')) {
        *error = QStringLiteral("Файл с номером платы для места «%1» не удалось записать во временную папку (%2): "
                                "%3. Программирование не начато.")
                     .arg(decodeLaunchText(place.written), QDir::toNativeSeparators(QDir::tempPath()),
                          path.isEmpty() ? why : QStringLiteral("в её пути пробел или кавычка"));
        return {};
    }
    return QFile::encodeName(path);
}

BoardPlaceholders::BoardPlaceholders(const QByteArray &commandLine)
    : m_line(commandLine)
{
    for (qsizetype at = m_line.indexOf(Opening); at >= 0; at = m_line.indexOf(Opening, at + 1)) {
        Place place;
        if (!readPlace(at, &place))
            return;
        m_places.append(place);
        at = place.start + place.length - 1;
    }
}

bool BoardPlaceholders::readPlace(qsizetype start, Place *place)
{
    const qsizetype close = m_line.indexOf('}', start);
    // What the user wrote, as far as it can be told: to its brace, or to the
    // end of the word.
    qsizetype end = close;
    if (end < 0) {
        end = start;
        while (end < m_line.size() && m_line.at(end) != ' ' && m_line.at(end) != '\t')
            ++end;
        --end;
    }
    place->start = start;
    place->length = end - start + 1;
    place->written = m_line.mid(start, place->length);
    const auto refuse = [this, place] {
        m_error = malformedText(place->written);
        m_places.clear();
        return false;
    };
    if (close < 0 || m_line.at(start + Opening.size()) != ':')
        return refuse();
    const QByteArray inside = m_line.mid(start + Opening.size() + 1, close - start - Opening.size() - 1);
    const qsizetype colon = inside.indexOf(':');
    const QByteArray series = colon < 0 ? inside : inside.left(colon);
    if (series.isEmpty() || series.size() > 64 || !std::all_of(series.begin(), series.end(), isSeriesByte))
        return refuse();
    if (colon >= 0) {
        QByteArray form = inside.mid(colon + 1);
        if (form.startsWith("hex@")) {
            // hex@ADDRESS:FORM
            const qsizetype formAt = form.indexOf(':');
            const QByteArray address = form.mid(4, formAt < 0 ? -1 : formAt - 4);
            bool number = false;
            const qint64 at = address.startsWith("0x") || address.startsWith("0X") ? address.mid(2).toLongLong(&number, 16)
                                                                                  : address.toLongLong(&number, 10);
            if (formAt < 0 || !number || at < 0 || at > 0xffffffff || address.contains('+') || address.contains('-')
                || address.contains(' '))
                return refuse();
            place->inFile = true;
            place->address = quint32(at);
            form = form.mid(formAt + 1);
        }
        if (!readForm(form, place))
            return refuse();
        // The bytes in a file end before 4 GiB.
        if (place->inFile && qint64(place->address) + place->width + place->prefix.size() > 0x100000000)
            return refuse();
    }
    const QString name = QString::fromLatin1(series);
    if (!m_series.isEmpty() && m_series != name) {
        m_error = QStringLiteral("Командная строка просит номера двух серий, «%1» и «%2», а у платы один номер. "
                                 "Программирование не начато.")
                      .arg(m_series, name);
        m_places.clear();
        return false;
    }
    m_series = name;
    return true;
}

bool BoardPlaceholders::readForm(const QByteArray &form, Place *place)
{
    if (form.size() == 3 && (form.startsWith("le") || form.startsWith("be")) && form.at(2) >= '1' && form.at(2) <= '8') {
        place->form = Place::Form::Bytes;
        place->width = form.at(2) - '0';
        place->bigEndian = form.startsWith("be");
        return true;
    }
    if (!form.endsWith('#'))
        return false;
    qsizetype digits = 0;
    while (digits < form.size() && form.at(form.size() - 1 - digits) == '#')
        ++digits;
    place->prefix = form.left(form.size() - digits);
    if (digits > 19 || !std::all_of(place->prefix.begin(), place->prefix.end(), isPrefixByte))
        return false;
    place->form = Place::Form::Text;
    place->width = int(digits);
    return true;
}

bool BoardPlaceholders::fill(qint64 number, QByteArray *line, QString *label, QString *error, NumberFiles *files) const
{
    QByteArray filled = m_line;
    QByteArray shown;
    // From the last place to the first, so that the places before keep
    // where they are.
    for (qsizetype i = m_places.size() - 1; i >= 0; --i) {
        const Place &place = m_places.at(i);
        QByteArray value;
        switch (place.form) {
        case Place::Form::Decimal:
            value = QByteArray::number(number);
            break;
        case Place::Form::Bytes:
            if (place.width < 8 && number >= (qint64(1) << (8 * place.width))) {
                *error = QStringLiteral("Номер платы %1 не помещается в %2 места «%3». Программирование не "
                                        "начато.")
                             .arg(number)
                             .arg(bytesText(place.width), decodeLaunchText(place.written));
                return false;
            }
            value = bytesOf(number, place.width, place.bigEndian);
            break;
        case Place::Form::Text:
            value = place.prefix + QByteArray::number(number).rightJustified(place.width, '0');
            shown = value;
            break;
        }
        if (place.inFile) {
            value = numberFile(number, place, value, files, error);
            if (value.isEmpty())
                return false;
        }
        filled.replace(place.start, place.length, value);
    }
    *line = filled;
    // The label reads as the line that ran: a prefix from a Windows-1251
    // launch file in Windows-1251.
    *label = shown.isEmpty() ? QString::number(number) : decodeLaunchText(shown, filled);
    return true;
}

} // namespace morvelt
