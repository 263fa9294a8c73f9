#include "output_capture.h"

namespace morvelt {

namespace {

// How far a cut point may move to reach a line end.
constexpr qsizetype LineSearch = 4096;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// How many bytes at the end of `text` belong to a UTF-8 sequence that the
// cut left incomplete.
qsizetype incompleteSequence(const QByteArray &text)
{
    for (qsizetype back = 1; back <= 3 && back <= text.size(); ++back) {
        const unsigned char c = text.at(text.size() - back);
        if (c < 0x80)
            return 0;
        if (c >= 0xC0) { // the lead byte: how long its sequence should be
            const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return length > back ? back : 0;
        }
    }
    return 0;
}

// Length of `head` when it is cut after its last line end, or else before a
// UTF-8 sequence that the cut would split.
qsizetype headCut(const QByteArray &head)
{
    const qsizetype newline = head.lastIndexOf('\n');
    if (newline >= 0 && newline >= head.size() - LineSearch)
        return newline + 1;
    return head.size() - incompleteSequence(head);
}

// Offset in `tail` where its shown part begins: after its first line end, or
// else past the continuation bytes of a sequence cut at its front.
qsizetype tailCut(const QByteArray &tail)
{
    const qsizetype newline = tail.indexOf('\n');
    if (newline >= 0 && newline < LineSearch)
        return newline + 1;
    qsizetype cut = 0;
    while (cut < 3 && cut < tail.size() && isContinuationByte(tail.at(cut)))
        ++cut;
    return cut;
}

} // namespace

QString CapturedText::omittedMarker(qint64 bytes)
{
    return QStringLiteral("[… пропущено %1 байт …]").arg(bytes);
}

QByteArray CapturedText::bytes() const
{
    if (omitted == 0)
        return head + tail;
    QByteArray text = head;
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    text += omittedMarker(omitted).toUtf8();
    text += '\n';
    text += tail;
    return text;
}

OutputCapture::OutputCapture(qsizetype headBytes, qsizetype tailBytes)
    : m_headLimit(headBytes)
    , m_tailLimit(tailBytes)
{
}

void OutputCapture::append(const QByteArray &bytes)
{
    m_total += bytes.size();
    QByteArrayView rest(bytes);
    const qsizetype toHead = qMin(rest.size(), m_headLimit - m_head.size());
    if (toHead > 0) {
        m_head.append(rest.first(toHead));
        rest = rest.sliced(toHead);
    }
    if (rest.isEmpty())
        return;
    m_tail.append(rest.size() == bytes.size() ? bytes : rest.toByteArray());
    m_tailSize += rest.size();
    // Drop whole pieces that the last m_tailLimit bytes no longer reach.
    while (m_tailSize - m_tail.first().size() >= m_tailLimit) {
        m_tailSize -= m_tail.first().size();
        m_tail.removeFirst();
    }
}

void OutputCapture::clear()
{
    m_total = 0;
    m_head.clear();
    m_tail.clear();
    m_tailSize = 0;
}

CapturedText OutputCapture::text() const
{
    QByteArray tail;
    tail.reserve(qMin(m_tailSize, m_tailLimit));
    qsizetype skip = qMax<qsizetype>(0, m_tailSize - m_tailLimit);
    for (const QByteArray &piece : m_tail) {
        const qsizetype from = qMin(skip, piece.size());
        tail.append(QByteArrayView(piece).sliced(from));
        skip -= from;
    }
    if (m_head.size() + tail.size() == m_total)
        return {m_head + tail, 0, {}};

    const qsizetype headEnd = headCut(m_head);
    const qsizetype tailStart = tailCut(tail);
    CapturedText text;
    text.head = m_head.first(headEnd);
    text.tail = tail.sliced(tailStart);
    text.omitted = m_total - text.head.size() - text.tail.size();
    return text;
}

} // namespace morvelt
