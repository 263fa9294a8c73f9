#include "live_transcript.h"

#include "text_decoding.h"
#include "transcript.h"

namespace morvelt {

TranscriptUpdate LiveTranscript::begin(const QByteArray &commandLine)
{
    const QString header = Transcript::headerText(commandLine);
    m_headerChars = header.size();
    m_seenBytes = 0;
    m_shown.clear();
    m_cut = false;
    m_headBytes = 0;
    m_headChars = 0;
    return {0, header};
}

bool LiveTranscript::next(const OutputCapture &capture, TranscriptUpdate *update)
{
    const qint64 total = capture.totalBytes();
    if (total == m_seenBytes)
        return false;
    m_seenBytes = total;

    if (!m_cut && total <= HeadBytes) {
        // A character still arriving waits for its last byte; then the text
        // shown so far is a prefix of the new one, unless the output turned
        // out not to be UTF-8 after all.
        const QByteArrayView bytes = QByteArrayView(capture.head()).first(total);
        const QString text = displayText(bytes.chopped(incompleteSequence(bytes)));
        if (text.startsWith(m_shown))
            *update = {m_headerChars + m_shown.size(), text.sliced(m_shown.size())};
        else
            *update = {m_headerChars, text};
        m_shown = text;
        return true;
    }

    const bool firstCut = !m_cut;
    if (firstCut) {
        m_cut = true;
        const QByteArrayView head = QByteArrayView(capture.head()).first(qMin(HeadBytes, capture.head().size()));
        m_headBytes = headCutPoint(head);
        m_headChars = displayText(head.first(m_headBytes)).size();
        m_stays = m_headChars;
        m_shown.clear();
    }
    QByteArray tail = capture.lastBytes(qMin<qint64>(TailBytes, total - m_headBytes));
    tail.chop(incompleteSequence(tail));
    if (m_headBytes + tail.size() < total)
        tail.remove(0, tailCutPoint(tail));
    const CapturedText shown{capture.head().first(m_headBytes), total - m_headBytes - tail.size(), tail};
    // The head stays as it is from here on; only what follows it changes.
    // Nor does the line end after a head that has none of its own, once the
    // marker is there to need it: the head's line is then never touched.
    const QString text = shown.text();
    const qsizetype stays = m_headChars + (shown.omitted > 0 && text.at(m_headChars) == u'\n' ? 1 : 0);
    if (firstCut)
        *update = {m_headerChars, text};
    else
        *update = {m_headerChars + qMin(stays, m_stays), text.sliced(qMin(stays, m_stays))};
    m_stays = stays;
    return true;
}

} // namespace morvelt
