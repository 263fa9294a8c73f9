// Properties of the outcome judgement, for any output cut into any pieces:
//  - each phrase is found exactly when it occurs in the whole text (where
//    the phrase asks for it, on a line whose start passes its test);
//  - the messages are the same as for the text fed whole;
//  - "error" and "ERROR" are found outside a command's names exactly when
//    a plain search finds them there;
//  - where a plain search finds that a programmer could not be opened, the
//    run is never done;
//  - every line shown under a message is one of the output's own lines.
// The first input byte says how many cuts, the next ones where.
#include "kept_output.h"
#include "outcome_table.h"
#include "programmer_failure.h"
#include "phrase_oracle.h"

#include <cstdint>
#include <cstdlib>

using namespace morvelt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cuts = data[0] % 16;
    if (size < 1 + cuts)
        return 0;
    const QByteArrayView text(reinterpret_cast<const char *>(data + 1 + cuts), qsizetype(size - 1 - cuts));

    // Reused from input to input, as the cycle reuses its judge.
    static const QList<PhraseScanner::Phrase> &phrases = outcomePhrases().phrases;
    static PhraseScanner scanner(phrases);
    static OutcomeJudge pieces, whole;
    scanner.reset();
    pieces.reset();
    whole.reset();
    static const QList<QByteArray> words{"error", "ERROR"};
    static const QList<QByteArray> names{"fix-error-led.hex", "ERROR-errorERROR", "flash:w:fix-error-led.hex:i"};
    WordsOutsideNames outsidePieces(words, names), outsideWhole(words, names);
    qsizetype at = 0;
    for (size_t i = 0; i < cuts && at < text.size(); ++i) {
        const qsizetype length = qMin<qsizetype>(data[1 + i] % 64 + 1, text.size() - at);
        scanner.feed(text.sliced(at, length));
        pieces.feed(text.sliced(at, length));
        outsidePieces.feed(text.sliced(at, length));
        at += length;
    }
    scanner.feed(text.sliced(at));
    pieces.feed(text.sliced(at));
    outsidePieces.feed(text.sliced(at));
    whole.feed(text);
    outsideWhole.feed(text);

    const bool outside = wordOutsideNames(text, words, names);
    if (outsidePieces.found() != outside || outsideWhole.found() != outside)
        std::abort();
    for (qsizetype i = 0; i < phrases.size(); ++i)
        if (scanner.found(i) != phraseOccurs(text, phrases.at(i)))
            std::abort();
    const CapturedText kept{text.toByteArray(), 0, {}};
    bool unopened = false;
    for (const QByteArray &phrase : programmerNotOpenedPhrases())
        unopened = unopened || text.contains(phrase);
    QStringList lines;
    for (const QByteArray &line : text.toByteArray().replace('\r', '\n').split('\n'))
        lines.append(shownLine(line));
    for (const RunEnd &end : {RunEnd{}, RunEnd{RunEnd::Status::Exited, 1, {}}}) {
        const QList<OutcomeMessage> shown = pieces.messages(end, kept);
        if (shown != whole.messages(end, kept))
            std::abort();
        if (unopened && shown.last().kind != MessageKind::Error)
            std::abort();
        for (const OutcomeMessage &message : shown)
            for (const QString &line : message.detail.split(u'\n', Qt::SkipEmptyParts))
                if (!lines.contains(line))
                    std::abort();
    }
    return 0;
}
