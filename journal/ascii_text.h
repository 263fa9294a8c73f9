#pragma once

#include <QChar>
#include <QStringView>

namespace morvelt {

// Plain ASCII classes for the short fields of a command line: a board's
// number, a URI's scheme. (QChar's own isDigit() takes any Unicode digit.)
inline bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The count of ASCII digits that the text ends with.
inline qsizetype trailingAsciiDigits(QStringView text)
{
    qsizetype count = 0;
    while (count < text.size() && isAsciiDigit(text.at(text.size() - 1 - count)))
        ++count;
    return count;
}

} // namespace morvelt
