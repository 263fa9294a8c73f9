#include "transcript.h"

namespace morvelt {

QByteArray Transcript::bytes() const
{
    QByteArray text = header().toUtf8();
    text += '\r';
    text += commandLine;
    text += "\r\r";
    text += output.bytes();
    if (!note.isEmpty()) {
        if (!text.endsWith('\n') && !text.endsWith('\r'))
            text += '\n';
        text += note.toUtf8();
    }
    return text;
}

} // namespace morvelt
