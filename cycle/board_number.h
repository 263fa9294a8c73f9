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
    int attempt = 1;    // the press's attempt at this board: 2 and on, a retry

    bool given() const { return !series.isEmpty() && number >= 0; }
    friend bool operator==(const BoardNumber &, const BoardNumber &) = default;
};

} // namespace morvelt
