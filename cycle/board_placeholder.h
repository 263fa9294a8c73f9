#pragma once

#include "board_number.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace morvelt {

class NumberFiles;

// The places where a launch file's command line asks for a board number,
// each written as one of
//
//   {board:SERIES}              the number in decimal: 1066
//   {board:SERIES:le4}          its bytes, lowest first, as avrdude's
//   {board:SERIES:be2}          immediate mode takes them: 0x2a,0x04,0x00,0x00;
//                               le or be, 1 to 8 bytes
//   {board:SERIES:LN2-######}   text: the prefix, then the number with zeros
//                               in front to as many digits as there are #
//   {board:SERIES:hex@0x7C:le4} the path of an Intel HEX file that holds the
//   {board:SERIES:hex@124:N-##} bytes of one of the forms above (the text's
//                               bytes as the line has them) at that address,
//                               hexadecimal or decimal, for avrdude to write
//                               from (-U eeprom:w:{…}:i); see NumberFiles
//
// SERIES names a series of the journal (A-Z a-z 0-9 _ . -, at most 64). All
// places of one line name the same series: a press takes one number. A line
// without "{board" runs exactly as it stands.
class BoardPlaceholders
{
public:
    explicit BoardPlaceholders(const QByteArray &commandLine);

    // Whether the line asks for a number.
    bool asked() const { return !m_places.isEmpty(); }
    // Why the line's placeholders cannot be used; empty when they can.
    const QString &error() const { return m_error; }
    const QString &series() const { return m_series; }

    // The line with `number` in each place, and the number as the window
    // shows it (the first text form, or else decimal). Fails where the
    // number does not fit a place's bytes.
    // The files of hex@ places are written into `files`, which must then
    // be given; their paths say the number, the address and the bytes.
    bool fill(qint64 number, QByteArray *line, QString *label, QString *error, NumberFiles *files = nullptr) const;

private:
    struct Place
    {
        qsizetype start = 0;
        qsizetype length = 0;
        enum class Form { Decimal, Bytes, Text } form = Form::Decimal;
        int width = 0;          // bytes, or digits of the text form
        bool bigEndian = false;
        QByteArray prefix;      // of the text form
        QByteArray written;     // the placeholder as the line has it
        bool inFile = false;    // hex@: the bytes go into a file at `address`
        quint32 address = 0;
    };
    bool readPlace(qsizetype start, Place *place);
    static bool readForm(const QByteArray &form, Place *place);
    // Writes the bytes of `value`, the place's filled form, into a file of
    // `files`; its path, or empty and `error`.
    QByteArray numberFile(qint64 number, const Place &place, const QByteArray &value, NumberFiles *files,
                          QString *error) const;

    QByteArray m_line;
    QList<Place> m_places;
    QString m_series;
    QString m_error;
};

} // namespace morvelt
