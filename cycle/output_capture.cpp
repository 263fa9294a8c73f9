#include "output_capture.h"

#include "text_decoding.h"

namespace morvelt {

namespace {

// How far a cut point may move to reach a line end.
constexpr qsizetype LineSearch = 4096;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

qsizetype incompleteSequence(QByteArrayView text)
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

qsizetype headCutPoint(QByteArrayView head)
{
    const qsizetype newline = head.lastIndexOf('\n');
    if (newline >= 0 && newline >= head.size() - LineSearch)
        return newline + 1;
    return head.size() - incompleteSequence(head);
}

qsizetype tailCutPoint(QByteArrayView tail)
{
    const qsizetype newline = tail.indexOf('\n');
    if (newline >= 0 && newline < LineSearch)
        return newline + 1;
    qsizetype cut = 0;
    while (cut < 3 && cut < tail.size() && isContinuationByte(tail.at(cut)))
        ++cut;
    return cut;
}

QString CapturedText::omittedMarker(qint64 bytes)
{
    return QStringLiteral("[… пропущено %1 байт …]").arg(bytes);
}

QString CapturedText::text() const
{
    QString text;
    appendTo(&text);
    return text;
}

void CapturedText::appendTo(QString *text, qsizetype roomAfter) const
{
    // Megabytes of output: the text is made room for once, as each growth
    // would copy it again, into memory that the system has to hand out anew.
    const QString headText = displayText(head);
    const QString tailText = displayText(tail);
    const QString marker = omitted > 0 ? omittedMarker(omitted) : QString();
    text->reserve(text->size() + headText.size() + marker.size() + 2 + tailText.size() + roomAfter);
    *text += headText;
    if (omitted > 0) {
        if (!headText.isEmpty() && !headText.endsWith(u'\n'))
            *text += u'\n';
        *text += marker;
        *text += u'\n';
    }
    *text += tailText;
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

QByteArray OutputCapture::lastBytes(qsizetype count) const
{
    const qsizetype fromTail = qMin(count, m_tailSize);
    // Only where nothing lies between head and tail do they join up.
    const bool joined = m_total == m_head.size() + m_tailSize;
    const qsizetype fromHead = joined ? qMin(count - fromTail, m_head.size()) : 0;

    // The newest pieces that hold the bytes wanted from the tail.
    qsizetype first = m_tail.size();
    qsizetype held = 0;
    while (held < fromTail)
        held += m_tail.at(--first).size();

    QByteArray last;
    last.reserve(fromHead + fromTail);
    last.append(QByteArrayView(m_head).last(fromHead));
    for (qsizetype i = first, skip = held - fromTail; i < m_tail.size(); ++i, skip = 0)
        last.append(QByteArrayView(m_tail.at(i)).sliced(skip));
    return last;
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

    const qsizetype headEnd = headCutPoint(m_head);
    const qsizetype tailStart = tailCutPoint(tail);
    CapturedText text;
    text.head = m_head.first(headEnd);
    text.tail = tail.sliced(tailStart);
    text.omitted = m_total - text.head.size() - text.tail.size();
    return text;
}

} // namespace morvelt
