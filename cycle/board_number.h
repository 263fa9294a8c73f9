#pragma once

#include <QString>

namespace morvelt {

// The board number a press put on its command line: spent once it is
// there, whatever the press came to.
struct BoardNumber
{
    QString series;     // empty: the press took none
    qint64 number = -1;
    QString label;      // as the window showed it

    bool given() const { return !series.isEmpty() && number >= 0; }
    friend bool operator==(const BoardNumber &, const BoardNumber &) = default;
};

} // namespace morvelt
