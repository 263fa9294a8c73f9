#pragma once

#include "output_capture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace morvelt {

// A run's output as far as it was kept, read line by line: all of it, or its
// head and its tail when bytes between them were dropped. A line cut by that
// gap is no line of either part. CR and LF both end a line.
class KeptOutput
{
public:
    struct Line
    {
        qsizetype part = -1; // -1: no line
        qsizetype start = 0; // in its part
        QByteArrayView text; // without its line end

        bool isValid() const { return part >= 0; }
        friend bool operator<(const Line &a, const Line &b)
        {
            return a.part < b.part || (a.part == b.part && a.start < b.start);
        }
    };

    KeptOutput() = default;
    explicit KeptOutput(const CapturedText &kept);
    explicit KeptOutput(QByteArrayView whole);

    // The first line that holds `phrase`.
    Line firstLineWith(QByteArrayView phrase) const;
    // The first line that holds one of `words` other than inside one of
    // `names` standing there in full.
    Line firstLineWithOutside(const QList<QByteArray> &words, const QList<QByteArray> &names) const;
    // The nearest line before `line` in its part that holds more than blanks.
    Line lineBefore(const Line &line) const;

private:
    Line lineAt(qsizetype part, qsizetype at) const;

    QList<QByteArray> m_parts;
};

// A line of the programmer's as a message box shows it under its message:
// decoded, without the blanks around it or control characters, and cut to
// MaxShownLine characters.
QString shownLine(QByteArrayView line);
inline constexpr qsizetype MaxShownLine = 150;

} // namespace morvelt
