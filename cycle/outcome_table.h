#pragma once

#include "phrase_scanner.h"
#include "run_end.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace morvelt {

enum class MessageKind { Error, Information };

struct OutcomeMessage
{
    MessageKind kind;
    QString text;

    friend bool operator==(const OutcomeMessage &, const OutcomeMessage &) = default;
};

// One row of the outcome table.
struct OutcomeRule
{
    enum class When {
        AnyPhrase,      // one of its phrases occurs; independent of other rows
        NoEarlierMatch, // no earlier row fired, and a phrase occurs or the run failed
        NothingShown,   // no other row fired
    };

    When when;
    QList<PhraseScanner::Phrase> phrases; // exact, case-sensitive byte sequences
    OutcomeMessage message;
};

// Whether the start of a line, up to a phrase, is avrdude's mark of an error
// message: "Error", then at -vv and above its origin (function, file and
// line), then ": " and no further colon, as in
// "Error update_avr_verify() update.c 566: flash verification mismatch".
bool errorMessageStart(QByteArrayView lineBefore);

// The rows in the order in which their messages are shown.
const QList<OutcomeRule> &outcomeRules();

// Every phrase of the table in table order, each with the index of its row:
// what the judge, and whatever checks it, looks for.
struct OutcomePhrases
{
    QList<PhraseScanner::Phrase> phrases;
    QList<qsizetype> rowOf;
};
const OutcomePhrases &outcomePhrases();

// Judges one run: watches its output as it arrives and, once it has ended,
// says which messages to show, in order.
class OutcomeJudge
{
public:
    OutcomeJudge();

    void feed(QByteArrayView piece) { m_scanner.feed(piece); }
    void reset() { m_scanner.reset(); }
    QList<OutcomeMessage> messages(const RunEnd &end) const;

private:
    PhraseScanner m_scanner;
};

} // namespace morvelt
