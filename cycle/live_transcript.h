#pragma once

#include "output_capture.h"

#include <QByteArray>
#include <QString>

namespace morvelt {

// A change to the text of the transcript box: keep its first `keep`
// characters and put `text` after them.
struct TranscriptUpdate
{
    qsizetype keep = 0;
    QString text;

    friend bool operator==(const TranscriptUpdate &, const TranscriptUpdate &) = default;
};

// What the transcript box shows while a run goes on: the header, then the
// output as it arrives, by the same rendering as the transcript at the end.
// Output beyond HeadBytes shows as its first HeadBytes, the marker line with
// the bytes left out so far, and its last TailBytes, which are replaced at
// each update; so every update lays out a bounded amount of text, however
// much the programmer writes. At the run's end the whole transcript
// replaces all of this.
class LiveTranscript
{
public:
    static constexpr qsizetype HeadBytes = 64 * 1024;
    static constexpr qsizetype TailBytes = 16 * 1024;
    // The live view shows what the capture keeps.
    static_assert(HeadBytes <= OutputCapture::DefaultHeadBytes);
    static_assert(TailBytes <= OutputCapture::DefaultTailBytes);

    // The header of a new run; replaces all the box showed before.
    TranscriptUpdate begin(const QByteArray &commandLine);
    // What changed since the last update, judged from the capture as it
    // stands; false when nothing did.
    bool next(const OutputCapture &capture, TranscriptUpdate *update);

private:
    qsizetype m_headerChars = 0;
    qint64 m_seenBytes = 0;
    // Before the output outgrew HeadBytes: all of it, as shown.
    QString m_shown;
    // After: the head's size in bytes and as shown.
    bool m_cut = false;
    qsizetype m_headBytes = 0;
    qsizetype m_headChars = 0;
    // The characters after the header that the last update left as they
    // were shown: the head, and the line end after it where one was added.
    qsizetype m_stays = 0;
};

} // namespace morvelt
