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
    QList<QByteArray> phrases; // exact, case-sensitive byte sequences
    OutcomeMessage message;
};

// The rows in the order in which their messages are shown.
const QList<OutcomeRule> &outcomeRules();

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
    static QList<QByteArray> allPhrases();

    PhraseScanner m_scanner;
};

} // namespace morvelt
