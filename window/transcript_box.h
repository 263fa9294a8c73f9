#pragma once

#include "live_transcript.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace morvelt {

// The read-only box that shows a run as it happens and its transcript once
// it has ended. Its text is exactly the transcript: lines of any length are
// wrapped on screen only, copied whole, and read whole by a screen reader.
//
// Text is laid out only where it shows, so that even a transcript of
// megabytes on one line is ready at once. Text with a word of thousands of
// characters (a flood of bytes without blanks) wraps anywhere. A long text
// of many lines shows its start at once; the rest of its lines follow in
// pieces, each short enough to leave the window free between them.
class TranscriptBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TranscriptBox(QWidget *parent = nullptr);

    // Keeps the first update.keep characters and puts update.text after
    // them. A view scrolled to the end follows the new text, as a terminal
    // does; one scrolled elsewhere stays where it is.
    void applyUpdate(const TranscriptUpdate &update);
    // The whole text becomes `text`, shown from its start.
    void replaceText(const QString &text);
    // Whether lines of the last text given are still to be put in.
    bool isFilling() const;

private:
    // Lines wrap anywhere, rather than at word boundaries where they can.
    void wrapAnywhere(bool anywhere);
    // Puts the next piece of the text still to come at the document's end.
    void appendPiece();
    // Puts in at once what is still to come of the last text given.
    void finishFilling();
    // Nothing more of the last text is to come.
    void dropFilling();

    // The text being put in, and how much of it is in already.
    QString m_filling;
    qsizetype m_filled = 0;
    QTimer m_fillTimer;
};

} // namespace morvelt
