/*
 * Walks a text's UTF-16 units once and swaps control characters for visible signs, for what
 * readJournal prints on a terminal.
 */
#include "report/terminal_text.h"

namespace morvelt {

QString terminalText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A carriage return counts only with a line feed right after it: "a\r\nb" passes
        // unchanged, "a\rb" shows ␍.
        const bool lineEnd = c == u'\n' || (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n');
        if (c == u'\t' || lineEnd || (c >= 0x20 && c < 0x7f) || c > 0x9f)
            shown += QChar(c);
        else if (c < 0x20)
            shown += QChar(char16_t(0x2400 + c)); // the control pictures, ␀ to ␟
        else if (c == 0x7f)
            shown += QChar(char16_t(0x2421)); // ␡
        else
            shown += QStringLiteral("\\u%1").arg(int(c), 4, 16, QChar(u'0'));
    }
    return shown;
}

} // namespace morvelt
