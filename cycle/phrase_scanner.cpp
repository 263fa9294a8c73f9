#include "phrase_scanner.h"

#include <cstring>

namespace morvelt {

namespace {

quint16 pairAt(const char *p)
{
    return quint16(static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1]));
}

// How common a byte is in programmer output: lower is rarer. Lower-case
// letters by their frequency in English text, then blank and digits; capitals
// and punctuation are rare.
int commonness(unsigned char c)
{
    static constexpr char byFrequency[] = "etaoinsrhldcumfpgwybvkxjqz";
    if (c == ' ')
        return 40;
    if (c >= '0' && c <= '9')
        return 20;
    if (const char *at = std::strchr(byFrequency, c); at && c != 0)
        return 30 - int(at - byFrequency);
    return 0;
}

} // namespace

PhraseScanner::PhraseScanner(const QList<QByteArray> &phrases)
    : m_phrases(phrases)
    , m_found(phrases.size(), false)
    , m_remaining(phrases.size())
{
    for (qsizetype i = 0; i < m_phrases.size(); ++i) {
        const QByteArray &phrase = m_phrases.at(i);
        Q_ASSERT(phrase.size() >= 2);
        m_overlap = qMax(m_overlap, phrase.size() - 1);
        // A pair of equal bytes ("rr") is rarer than its letters suggest.
        qsizetype best = 0;
        int bestScore = INT_MAX;
        for (qsizetype k = 0; k + 1 < phrase.size(); ++k) {
            const unsigned char a = phrase.at(k), b = phrase.at(k + 1);
            const int score = a == b ? commonness(a) : commonness(a) + commonness(b);
            if (score < bestScore) {
                bestScore = score;
                best = k;
            }
        }
        const quint16 pair = pairAt(phrase.constData() + best);
        m_anchors.push_back({pair, i, best});
        m_anchorPairs.set(pair);
    }
    m_seam.reserve(3 * m_overlap);
}

void PhraseScanner::reset()
{
    std::fill(m_found.begin(), m_found.end(), false);
    m_remaining = m_phrases.size();
    m_carry.clear();
}

void PhraseScanner::scan(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const quint16 pair = pairAt(data + i);
        if (!m_anchorPairs.test(pair))
            continue;
        for (const Anchor &anchor : m_anchors) {
            if (anchor.pair != pair || m_found[anchor.phrase])
                continue;
            const QByteArray &phrase = m_phrases.at(anchor.phrase);
            const qsizetype start = i - anchor.offset;
            if (start < 0 || start + phrase.size() > size)
                continue;
            if (std::memcmp(data + start, phrase.constData(), phrase.size()) == 0) {
                m_found[anchor.phrase] = true;
                --m_remaining;
            }
        }
    }
}

void PhraseScanner::feed(QByteArrayView piece)
{
    if (m_remaining == 0 || piece.isEmpty())
        return;

    // Phrases that begin in the carried bytes and end in this piece.
    if (!m_carry.isEmpty()) {
        m_seam = m_carry;
        m_seam.append(piece.first(qMin(piece.size(), m_overlap)));
        scan(m_seam.constData(), m_seam.size());
    }
    // Phrases inside the piece.
    scan(piece.data(), piece.size());

    if (piece.size() >= m_overlap) {
        m_carry.resize(0);
        m_carry.append(piece.last(m_overlap));
    } else {
        m_carry.append(piece);
        if (m_carry.size() > m_overlap)
            m_carry.remove(0, m_carry.size() - m_overlap);
    }
}

} // namespace morvelt
