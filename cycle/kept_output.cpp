#include "kept_output.h"

#include "text_decoding.h"

#include <algorithm>

namespace morvelt {

namespace {

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

KeptOutput::KeptOutput(const CapturedText &kept)
{
    if (kept.omitted == 0) {
        m_parts.append(kept.head + kept.tail);
        return;
    }
    // Only whole lines on either side of the gap.
    const auto lineEnd = [](char c) { return isLineEnd(c); };
    const auto headEnd = std::find_if(kept.head.crbegin(), kept.head.crend(), lineEnd);
    m_parts.append(kept.head.first(kept.head.crend() - headEnd));
    const auto tailStart = std::find_if(kept.tail.cbegin(), kept.tail.cend(), lineEnd);
    m_parts.append(tailStart == kept.tail.cend() ? QByteArray() : kept.tail.sliced(tailStart - kept.tail.cbegin() + 1));
}

KeptOutput::KeptOutput(QByteArrayView whole)
{
    m_parts.append(whole.toByteArray());
}

KeptOutput::Line KeptOutput::lineAt(qsizetype part, qsizetype at) const
{
    const QByteArray &text = m_parts.at(part);
    qsizetype start = at;
    while (start > 0 && !isLineEnd(text.at(start - 1)))
        --start;
    qsizetype end = at;
    while (end < text.size() && !isLineEnd(text.at(end)))
        ++end;
    return {part, start, QByteArrayView(text).sliced(start, end - start)};
}

KeptOutput::Line KeptOutput::firstLineWith(QByteArrayView phrase) const
{
    for (qsizetype part = 0; part < m_parts.size(); ++part)
        if (const qsizetype at = m_parts.at(part).indexOf(phrase); at >= 0)
            return lineAt(part, at);
    return {};
}

KeptOutput::Line KeptOutput::firstLineWithOutside(const QList<QByteArray> &words,
                                                  const QList<QByteArray> &names) const
{
    for (qsizetype part = 0; part < m_parts.size(); ++part) {
        const QByteArrayView text(m_parts.at(part));
        qsizetype first = -1;
        for (const QByteArray &word : words) {
            const qsizetype until = first < 0 ? text.size() : first;
            for (qsizetype at = text.indexOf(word); at >= 0 && at < until; at = text.indexOf(word, at + 1)) {
                bool inside = false;
                for (const QByteArray &name : names) {
                    for (qsizetype in = name.indexOf(word); in >= 0 && !inside; in = name.indexOf(word, in + 1)) {
                        const qsizetype start = at - in;
                        inside = start >= 0 && start + name.size() <= text.size()
                            && text.sliced(start, name.size()) == name;
                    }
                }
                if (!inside) {
                    first = at;
                    break;
                }
            }
        }
        if (first >= 0)
            return lineAt(part, first);
    }
    return {};
}

KeptOutput::Line KeptOutput::lineBefore(const Line &line) const
{
    if (!line.isValid())
        return {};
    for (qsizetype end = line.start; end > 0;) {
        const Line before = lineAt(line.part, end - 1);
        if (!before.text.trimmed().isEmpty())
            return before;
        end = before.start;
    }
    return {};
}

QString shownLine(QByteArrayView line)
{
    QString text = decodeLaunchText(line);
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    text = text.trimmed();
    if (text.size() > MaxShownLine) {
        qsizetype keep = MaxShownLine - 1;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
        text += u'…';
    }
    return text;
}

} // namespace morvelt
