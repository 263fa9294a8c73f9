#include "words_outside_names.h"

namespace morvelt {

WordsOutsideNames::WordsOutsideNames(const QList<QByteArray> &words, const QList<QByteArray> &names)
    : m_words(words)
    , m_next(words.size(), 0)
{
    for (const QByteArray &name : names) {
        for (const QByteArray &word : words) {
            for (qsizetype at = name.indexOf(word); at >= 0; at = name.indexOf(word, at + 1)) {
                m_covers.append({name, at});
                m_before = qMax(m_before, at);
                m_after = qMax(m_after, name.size() - at);
            }
        }
    }
}

bool WordsOutsideNames::covered(qsizetype at) const
{
    for (const Cover &cover : m_covers) {
        const qsizetype start = at - cover.offset;
        if (start >= 0 && start + cover.name.size() <= m_buffer.size()
            && QByteArrayView(m_buffer).sliced(start, cover.name.size()) == cover.name)
            return true;
    }
    return false;
}

bool WordsOutsideNames::examine(qsizetype w, bool toEnd, qsizetype *next) const
{
    const QByteArray &word = m_words.at(w);
    qsizetype from = qsizetype(m_next.at(w) - m_base);
    for (qsizetype at = m_buffer.indexOf(word, from); at >= 0; at = m_buffer.indexOf(word, at + 1)) {
        // Undecided until the longest name through it could have arrived.
        if (!toEnd && at + qMax(m_after, word.size()) > m_buffer.size()) {
            from = at;
            *next = from;
            return false;
        }
        if (!covered(at))
            return true;
        from = at + 1;
    }
    *next = qMax(from, m_buffer.size() - word.size() + 1);
    return false;
}

void WordsOutsideNames::feed(QByteArrayView piece)
{
    if (m_found || piece.isEmpty())
        return;
    m_buffer.append(piece);
    qint64 keepFrom = m_base + m_buffer.size();
    for (qsizetype w = 0; w < m_words.size(); ++w) {
        qsizetype next = 0;
        if (examine(w, false, &next)) {
            m_found = true;
            m_buffer = QByteArray();
            return;
        }
        m_next[w] = m_base + next;
        keepFrom = qMin(keepFrom, m_next.at(w) - m_before);
    }
    // Keep what a name through an undecided word may begin with.
    const qsizetype drop = qsizetype(qMax<qint64>(0, keepFrom - m_base));
    if (drop > 0) {
        m_buffer.remove(0, drop);
        m_base += drop;
    }
}

bool WordsOutsideNames::found() const
{
    if (m_found)
        return true;
    qsizetype next = 0;
    for (qsizetype w = 0; w < m_words.size(); ++w)
        if (examine(w, true, &next))
            return true;
    return false;
}

} // namespace morvelt
