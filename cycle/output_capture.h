#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace morvelt {

// What the transcript shows of a run's output: all of it, or its head and its
// tail with the number of bytes between them that are not kept.
struct CapturedText
{
    QByteArray head;
    qint64 omitted = 0;
    QByteArray tail;

    // The line standing between head and tail, e.g. "[… пропущено 1024 байт …]".
    static QString omittedMarker(qint64 bytes);
    // The output as the transcript box shows it: the head, the marker on a
    // line of its own when bytes were left out, and the tail, each part
    // decoded on its own.
    QString text() const;
    // Puts that text at the end of `text`, with room for `roomAfter` more
    // characters after it.
    void appendTo(QString *text, qsizetype roomAfter = 0) const;
};

// Where the kept head of a longer output ends: after its last line end when
// there is one near its end, otherwise before a UTF-8 sequence that the cut
// would split.
qsizetype headCutPoint(QByteArrayView head);
// Where the shown part of a kept tail begins: after its first line end when
// there is one near its front, otherwise past the continuation bytes of a
// UTF-8 sequence cut at its front.
qsizetype tailCutPoint(QByteArrayView tail);
// How many bytes at the end of `text` belong to a UTF-8 sequence that is not
// complete yet.
qsizetype incompleteSequence(QByteArrayView text);

// Keeps a run's output in bounded memory: the first `headBytes` and the last
// `tailBytes` bytes; everything in between is only counted. The tail holds
// the pieces as they came, shared rather than copied.
class OutputCapture
{
public:
    // The head holds a run's start, a few kilobytes even at avrdude's most
    // verbose. The box lays out the whole of a line it shows: a flood
    // without line ends makes the head one line, shown at the top, which
    // takes about 20 ms to lay out at this size and over 40 ms at twice it.
    static constexpr qsizetype DefaultHeadBytes = 256 * 1024;
    static constexpr qsizetype DefaultTailBytes = 1536 * 1024;

    explicit OutputCapture(qsizetype headBytes = DefaultHeadBytes,
                           qsizetype tailBytes = DefaultTailBytes);

    void append(const QByteArray &bytes);
    void clear();

    qint64 totalBytes() const { return m_total; }
    bool isEmpty() const { return m_total == 0; }
    // Bytes held right now: at most head + tail + the newest piece.
    qsizetype keptBytes() const { return m_head.size() + m_tailSize; }
    // The first bytes of the output, up to the head's size.
    const QByteArray &head() const { return m_head; }
    // The last `count` bytes of the output, or as many of them as are kept.
    QByteArray lastBytes(qsizetype count) const;

    // The kept text. When bytes were dropped, the cut points move to line ends
    // where there are any nearby, and never split a UTF-8 sequence.
    CapturedText text() const;

private:
    qsizetype m_headLimit;
    qsizetype m_tailLimit;
    qint64 m_total = 0;
    QByteArray m_head;
    QList<QByteArray> m_tail; // oldest first
    qsizetype m_tailSize = 0;
};

} // namespace morvelt
