#include "phrase_scanner.h"

#include "byte_search.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

PhraseScanner::PhraseScanner(const QList<Phrase> &phrases)
    : m_phrases(phrases)
    , m_found(phrases.size(), false)
    , m_remaining(phrases.size())
{
    for (qsizetype i = 0; i < m_phrases.size(); ++i) {
        const QByteArray &phrase = m_phrases.at(i).text;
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
    m_seam.resize(2 * m_overlap);
    // A phrase found across the seam may begin m_overlap bytes before the
    // piece, and its line LineContext bytes before that.
    m_history.resize(m_overlap + LineContext);

    // Distinct pairs share the filter's eight buckets round robin; a bucket
    // holding several pairs only lets more places through to the exact check.
    std::vector<quint16> distinct;
    for (const Anchor &anchor : m_anchors) {
        if (std::find(distinct.begin(), distinct.end(), anchor.pair) != distinct.end())
            continue;
        const unsigned char bit = 1u << (distinct.size() % 8);
        distinct.push_back(anchor.pair);
        const unsigned first = anchor.pair >> 8, second = anchor.pair & 0xff;
        m_firstLow[first & 15] |= bit;
        m_firstHigh[first >> 4] |= bit;
        m_secondLow[second & 15] |= bit;
        m_secondHigh[second >> 4] |= bit;
    }
#if defined(__x86_64__)
    m_vector = __builtin_cpu_supports("avx2");
#endif
}

void PhraseScanner::reset()
{
    std::fill(m_found.begin(), m_found.end(), false);
    m_remaining = m_phrases.size();
    m_historySize = 0;
}

void PhraseScanner::checkAt(const char *data, qsizetype size, qsizetype at)
{
    const quint16 pair = pairAt(data + at);
    if (!m_anchorPairs.test(pair))
        return;
    for (const Anchor &anchor : m_anchors) {
        if (anchor.pair != pair || m_found[anchor.phrase])
            continue;
        const Phrase &phrase = m_phrases.at(anchor.phrase);
        const qsizetype start = at - anchor.offset;
        if (start < 0 || start + phrase.text.size() > size)
            continue;
        if (std::memcmp(data + start, phrase.text.constData(), phrase.text.size()) != 0)
            continue;
        if (phrase.lineBefore && !phrase.lineBefore(lineBefore(data, start)))
            continue;
        m_found[anchor.phrase] = true;
        --m_remaining;
    }
}

void PhraseScanner::scanScalar(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i + 1 < size; ++i)
        if (m_anchorPairs.test(pairAt(data + i)))
            checkAt(data, size, i);
}

#if defined(__x86_64__)
namespace {

__attribute__((target("avx2"))) inline __m256i loadTable(const unsigned char *table)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(table)));
}

// For each of 32 bytes, the buckets whose pairs it may belong to.
__attribute__((target("avx2"))) inline __m256i bucketsOf(__m256i bytes, __m256i low, __m256i high)
{
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    const __m256i lo = _mm256_and_si256(bytes, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    return _mm256_and_si256(_mm256_shuffle_epi8(low, lo), _mm256_shuffle_epi8(high, hi));
}

} // namespace

__attribute__((target("avx2"))) void PhraseScanner::scanVector(const char *data, qsizetype size)
{
    const __m256i firstLow = loadTable(m_firstLow), firstHigh = loadTable(m_firstHigh);
    const __m256i secondLow = loadTable(m_secondLow), secondHigh = loadTable(m_secondHigh);

    // A block at `at` covers the pairs that start at at .. at+31 and reads up
    // to byte at+32. The last block may overlap the one before it.
    const qsizetype lastBlock = size - 33;
    qsizetype done = 0; // pairs that start before this have been looked at
    for (qsizetype at = 0; m_remaining && done < size - 1; at = qMin(at + 32, lastBlock)) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + at + 1));
        const __m256i hits = _mm256_and_si256(bucketsOf(first, firstLow, firstHigh),
                                              bucketsOf(second, secondLow, secondHigh));
        quint32 mask = ~quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256())));
        if (at < done)
            mask &= ~quint32(0) << (done - at);
        while (mask && m_remaining) {
            checkAt(data, size, at + __builtin_ctz(mask));
            mask &= mask - 1;
        }
        done = at + 32;
    }
}
#else
void PhraseScanner::scanVector(const char *data, qsizetype size)
{
    scanScalar(data, size);
}
#endif

void PhraseScanner::scan(const char *data, qsizetype size)
{
    if (m_vector && size >= 33)
        scanVector(data, size);
    else
        scanScalar(data, size);
}

QByteArrayView PhraseScanner::lineBefore(const char *data, qsizetype start)
{
    const qsizetype inData = qMin(start, LineContext);
    const char *from = data + start - inData;
    if (const char *end = findLastByte(from, '\n', inData))
        return QByteArrayView(end + 1, data + start);
    if (inData == LineContext || m_before == 0)
        return QByteArrayView(from, inData);
    // The line began before `data`.
    qsizetype fromHistory = qMin(LineContext - inData, m_before);
    const char *earlier = m_history.data() + m_before - fromHistory;
    if (const char *end = findLastByte(earlier, '\n', fromHistory)) {
        const char *begin = end + 1;
        fromHistory -= begin - earlier;
        earlier = begin;
    }
    std::memcpy(m_line, earlier, size_t(fromHistory));
    std::memcpy(m_line + fromHistory, data, size_t(start));
    return QByteArrayView(m_line, fromHistory + start);
}

void PhraseScanner::remember(QByteArrayView piece)
{
    const qsizetype capacity = qsizetype(m_history.size());
    char *history = m_history.data();
    if (piece.size() >= capacity) {
        std::memcpy(history, piece.data() + piece.size() - capacity, size_t(capacity));
        m_historySize = capacity;
        return;
    }
    const qsizetype keep = qMin(m_historySize, capacity - piece.size());
    std::memmove(history, history + m_historySize - keep, size_t(keep));
    std::memcpy(history + keep, piece.data(), size_t(piece.size()));
    m_historySize = keep + piece.size();
}

void PhraseScanner::feed(QByteArrayView piece)
{
    if (m_remaining == 0 || piece.isEmpty())
        return;

    // Phrases that begin in the last bytes of the stream and end in this
    // piece.
    const qsizetype carried = qMin(m_historySize, m_overlap);
    if (carried > 0) {
        char *seam = m_seam.data();
        const qsizetype front = qMin(piece.size(), m_overlap);
        std::memcpy(seam, m_history.data() + m_historySize - carried, size_t(carried));
        std::memcpy(seam + carried, piece.data(), size_t(front));
        m_before = m_historySize - carried;
        scan(seam, carried + front);
    }
    // Phrases inside the piece.
    m_before = m_historySize;
    scan(piece.data(), piece.size());
    remember(piece);
}

} // namespace morvelt
