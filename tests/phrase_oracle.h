#pragma once

#include "phrase_scanner.h"

#include <QByteArrayView>

// Whether a phrase occurs where it counts in a whole text, by plain search:
// the answer the scanner must give, however the text reaches it.
inline bool phraseOccurs(QByteArrayView text, const morvelt::PhraseScanner::Phrase &phrase)
{
    using morvelt::PhraseScanner;
    for (qsizetype at = text.indexOf(phrase.text); at >= 0; at = text.indexOf(phrase.text, at + 1)) {
        if (!phrase.lineBefore)
            return true;
        const qsizetype from = qMax(text.first(at).lastIndexOf('\n') + 1, at - PhraseScanner::LineContext);
        if (phrase.lineBefore(text.sliced(from, at - from)))
            return true;
    }
    return false;
}
