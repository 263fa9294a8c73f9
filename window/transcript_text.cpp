#include "transcript_text.h"

#include "text_decoding.h"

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
    return text;
}
