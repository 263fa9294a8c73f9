#pragma once

#include <QString>

namespace morvelt {

// What a request for a board number came to.
struct BoardNumberGrant
{
    enum class Result {
        Given,        // `number` is this press's, and no other's
        NoJournal,    // no journal is on: none gives numbers
        NoSuchSeries, // the journal has no series of that name
        UsedUp,       // every number of the series was given out
        JournalAway,  // none held here, and the journal cannot be reached
        JournalRefuses, // none held here, and the journal gives none until someone acts: `detail` says what to do
        NotInTime,    // none held here yet; asked of the journal
        SpoolFault,   // the numbers held here cannot be read
    };
    Result result = Result::NoJournal;
    qint64 number = -1;
    QString detail; // the journal's or the spool's own words, where any
    // The press's attempt at the board: 2 and on where the series gives a
    // failed press's number again to the bench's next press.
    int attempt = 1;
};

// Gives board numbers out, each once, on the cycle's thread; never waits
// longer than a bounded moment.
class BoardNumberSource
{
public:
    virtual ~BoardNumberSource() = default;
    // A number of the series, waited for `waitMs` at most: NotInTime while
    // none is at hand and the journal answers (asked again, it may come);
    // JournalAway while the journal does not answer.
    virtual BoardNumberGrant takeBoardNumber(const QString &series, int waitMs) = 0;
};

// Why a press that asked for a number of `series` was refused, as the
// window says it.
QString boardNumberRefusal(const BoardNumberGrant &grant, const QString &series);

} // namespace morvelt
