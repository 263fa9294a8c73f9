#pragma once

#include "phrase_scanner.h"

#include <QByteArrayView>
#include <QList>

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

// Whether one of `words` occurs in a whole text other than inside one of
// `names` standing there in full, by plain search: what WordsOutsideNames
// must say.
inline bool wordOutsideNames(QByteArrayView text, const QList<QByteArray> &words, const QList<QByteArray> &names)
{
    for (const QByteArray &word : words) {
        for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
            bool inside = false;
            for (const QByteArray &name : names)
                for (qsizetype start = qMax<qsizetype>(0, at - name.size()); start <= at && !inside; ++start)
                    inside = start + name.size() >= at + word.size() && start + name.size() <= text.size()
                        && text.sliced(start, name.size()) == name;
            if (!inside)
                return true;
        }
    }
    return false;
}
