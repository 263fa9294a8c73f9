#include "transcript_text.h"

#include "text_decoding.h"

namespace {

// The box lays out a paragraph as a whole: a flood with no line end would be
// one paragraph of megabytes. It wraps long lines anyway, so breaking them
// into paragraphs of this many characters changes nothing that shows.
constexpr qsizetype LongLine = 1000;

void breakLongLines(QString &text)
{
    qsizetype longest = 0;
    for (qsizetype start = 0; start < text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        longest = qMax(longest, end - start);
        start = end + 1;
    }
    if (longest <= LongLine)
        return;

    QString broken;
    broken.reserve(text.size() + text.size() / LongLine + 1);
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c != u'\n' && run >= LongLine && !c.isLowSurrogate()) {
            broken += u'\n';
            run = 0;
        }
        broken += c;
        run = c == u'\n' ? 0 : run + 1;
    }
    text = broken;
}

} // namespace

QString displayText(QByteArrayView bytes)
{
    QString text = morvelt::decodeLaunchText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text.replace(QChar(u'\0'), QChar(0x2400));
    return text;
}

QString transcriptText(const morvelt::Transcript &transcript)
{
    QString text = morvelt::Transcript::header();
    text += u'\n';
    text += displayText(transcript.commandLine);
    text += QStringLiteral("\n\n");
    const morvelt::CapturedText &output = transcript.output;
    text += displayText(output.head);
    if (output.omitted > 0) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        text += morvelt::CapturedText::omittedMarker(output.omitted);
        text += u'\n';
        text += displayText(output.tail);
    }
    if (!transcript.note.isEmpty()) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        text += transcript.note;
    }
    breakLongLines(text);
    return text;
}
