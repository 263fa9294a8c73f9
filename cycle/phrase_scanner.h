#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <bitset>
#include <vector>

namespace morvelt {

// Finds which of a fixed set of phrases occur in a stream of bytes that
// arrives in pieces. A phrase split across pieces is found as well; nothing
// of the stream is kept beyond the last (longest phrase - 1) bytes.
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
    explicit PhraseScanner(const QList<QByteArray> &phrases);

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

    QList<QByteArray> m_phrases;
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
    // The stream's last bytes (up to m_overlap), and room to join them with
    // the front of the next piece.
    std::vector<char> m_seam;
    qsizetype m_carried = 0;
};

} // namespace morvelt
