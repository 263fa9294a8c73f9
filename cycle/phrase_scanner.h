#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <bitset>
#include <vector>

namespace morvelt {

// Finds which of a fixed set of phrases occur in a stream of bytes that
// arrives in pieces. A phrase split across pieces is found as well; nothing
// of the stream is kept beyond its last few hundred bytes. A phrase may ask
// for more than its bytes: that the start of its line passes a test.
//
// Each phrase is anchored on one pair of adjacent bytes of its own, chosen to
// be rare in programmer output; one pass over the bytes looks the pairs up in
// a 64K-bit table and compares whole phrases only where an anchor stands.
// Where the processor has AVX2, a vector filter (pairs sorted into eight
// buckets, matched through nibble tables) skips 32 bytes at a time to the
// few places worth that look-up.
class PhraseScanner
{
public:
    // How far back a phrase's line is looked at.
    static constexpr qsizetype LineContext = 256;

    // Where set, an occurrence counts only where the bytes before it on its
    // line (the last LineContext of them at most) pass this test.
    using LineTest = bool (*)(QByteArrayView lineBefore);

    struct Phrase
    {
        Phrase(const char *text, LineTest lineBefore = nullptr)
            : text(text)
            , lineBefore(lineBefore)
        {
        }
        Phrase(const QByteArray &text)
            : text(text)
        {
        }

        QByteArray text;
        LineTest lineBefore = nullptr;
    };

    explicit PhraseScanner(const QList<Phrase> &phrases);

    void feed(QByteArrayView piece);
    bool found(qsizetype phrase) const { return m_found[phrase]; }
    void reset();

private:
    struct Anchor
    {
        quint16 pair;
        qsizetype phrase;
        qsizetype offset; // of the pair within the phrase
    };

    void scan(const char *data, qsizetype size);
    void scanScalar(const char *data, qsizetype size);
    void scanVector(const char *data, qsizetype size);
    void checkAt(const char *data, qsizetype size, qsizetype at);
    // The bytes before data[start] on its line, from `data` and, before
    // it, the last m_before bytes of the history.
    QByteArrayView lineBefore(const char *data, qsizetype start);
    void remember(QByteArrayView piece);

    QList<Phrase> m_phrases;
    std::vector<Anchor> m_anchors;
    std::bitset<65536> m_anchorPairs;
    // Nibble tables of the vector filter: bit b is set where a byte's low or
    // high nibble can belong to the first or second byte of bucket b.
    alignas(16) unsigned char m_firstLow[16] = {}, m_firstHigh[16] = {};
    alignas(16) unsigned char m_secondLow[16] = {}, m_secondHigh[16] = {};
    bool m_vector = false;
    std::vector<bool> m_found;
    qsizetype m_remaining = 0;
    qsizetype m_overlap = 0; // longest phrase - 1
    // The stream's last bytes before the piece being scanned.
    std::vector<char> m_history;
    qsizetype m_historySize = 0;
    // How many of them precede the bytes being scanned.
    qsizetype m_before = 0;
    // Room to join the last m_overlap of them with the front of a piece,
    // and to join a line's parts.
    std::vector<char> m_seam;
    char m_line[LineContext];
};

} // namespace morvelt
