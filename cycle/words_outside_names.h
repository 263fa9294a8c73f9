#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace morvelt {

// Finds whether any of a few words occurs in a stream of bytes that arrives
// in pieces, other than inside one of a few names. The programmer echoes the
// names its command line gave it (`reading input file "fix-error-led.hex"`);
// a word inside such an echo is not the programmer's own.
//
// Only names that hold a word matter; with none, every occurrence counts. A
// name that the stream cuts off at its end does not cover a word.
class WordsOutsideNames
{
public:
    WordsOutsideNames() = default;
    WordsOutsideNames(const QList<QByteArray> &words, const QList<QByteArray> &names);

    void feed(QByteArrayView piece);
    // Whether a word stands outside every name in the stream so far.
    bool found() const;

private:
    struct Cover
    {
        QByteArray name;
        qsizetype offset; // of a word within the name
    };

    // Whether the occurrence of a word at `at` (an index into m_buffer) lies
    // inside a name, judged from the bytes there are.
    bool covered(qsizetype at) const;
    // Looks at the occurrences of word `w` from m_next[w] on, as far as the
    // bytes after them allow (all of them when `toEnd`).
    bool examine(qsizetype w, bool toEnd, qsizetype *next) const;

    QList<QByteArray> m_words;
    QList<Cover> m_covers;
    qsizetype m_before = 0; // most bytes a name reaches before a word
    qsizetype m_after = 0;  // most bytes a name reaches from a word's start
    bool m_found = false;
    // The stream's last bytes, from m_base on.
    QByteArray m_buffer;
    qint64 m_base = 0;
    // Per word: where in the stream its next occurrence may begin.
    QList<qint64> m_next;
};

} // namespace morvelt
