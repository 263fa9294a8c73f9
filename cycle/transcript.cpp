#include "transcript.h"

#include "text_decoding.h"

namespace morvelt {

QString Transcript::headerText(const QByteArray &commandLine)
{
    return header() + u'\n' + displayText(commandLine) + QStringLiteral("\n\n");
}

QString Transcript::text() const
{
    QString text = headerText(commandLine);
    output.appendTo(&text, note.isEmpty() ? 0 : note.size() + 1);
    if (!note.isEmpty()) {
        if (!text.endsWith(u'\n'))
            text += u'\n';
        text += note;
    }
    return text;
}

} // namespace morvelt
