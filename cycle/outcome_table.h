#pragma once

#include "output_capture.h"
#include "phrase_scanner.h"
#include "run_end.h"
#include "words_outside_names.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace morvelt {

enum class MessageKind { Error, Information };

struct OutcomeMessage
{
    MessageKind kind;
    QString text;
    // The programmer's own lines that led to the message, one a line, as the
    // box shows them under it; empty where there are none.
    QString detail = {};

    friend bool operator==(const OutcomeMessage &, const OutcomeMessage &) = default;
};

// One row of the outcome table.
struct OutcomeRule
{
    enum class When {
        AnyPhrase,      // one of its phrases occurs; independent of other rows
        Alone,          // one of its phrases occurs, and no AnyPhrase row fires
        NoEarlierMatch, // no earlier row fired, and a phrase occurs or the run failed
        NothingShown,   // no other row fired
    };

    When when;
    QList<PhraseScanner::Phrase> phrases; // exact, case-sensitive byte sequences
    OutcomeMessage message;
    // Its phrases count only outside the names that the command line gave
    // (its words, and the files of its -U operations), which the programmer
    // echoes: a file "fix-error-led.hex" is no error. Such phrases have no
    // line test.
    bool outsideCommandNames = false;
    // What shows the row's cause under its message: the first line that holds
    // each of these; without any, the first line that holds one of its
    // phrases.
    QList<QByteArray> evidence = {};
    // Where set, the row is this programmer's: it does not fire where avrdude
    // names another one as the programmer it could not open.
    QLatin1String programmer = {};
    // Its phrases are those of a programmer that could not be opened: the
    // message names that programmer, or is the row's of that programmer.
    bool namesProgrammer = false;
    // Its phrases say that the programmer is of the wrong kind for the part:
    // it never reached the board, and the rows that send the operator to
    // the board (`aboutBoard`) do not fire beside it.
    bool wrongKind = false;
    bool aboutBoard = false;
};

// The message for a programmer that avrdude could not open.
QString programmerNotFoundText(const QString &programmer);

// The names that a command line gives the programmer, as it receives them:
// its words, and the file of each -U operation.
QList<QByteArray> commandNames(const QByteArray &commandLine);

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

    // Starts on the output of a run of `commandLine`.
    void reset(const QByteArray &commandLine = {});
    void feed(QByteArrayView piece)
    {
        m_scanner.feed(piece);
        if (!m_outsideNames.isEmpty())
            feedOutsideNames(piece);
    }
    // The messages of the run, each with the lines that led to it, which are
    // looked up in the output as it was kept. A programmer that could not be
    // opened is named from there too; unnamed, the run gets the generic
    // error.
    QList<OutcomeMessage> messages(const RunEnd &end, const CapturedText &kept = {}) const;

private:
    void feedOutsideNames(QByteArrayView piece);

    PhraseScanner m_scanner;
    QList<QByteArray> m_names; // the command's names
    // For the rows whose phrases count only outside the command's names,
    // where one of those names holds one of them.
    QHash<qsizetype, WordsOutsideNames> m_outsideNames;
};

} // namespace morvelt
