#include "transcript_box.h"

#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextDocument>

namespace morvelt {

namespace {

// A line this long takes a noticeable time to lay out.
constexpr qsizetype LongLine = 16 * 1024;
// Wrapping at word boundaries looks, for every line of a word, for the
// word's end: a word this long (a flood of bytes without blanks) would take
// time that grows with the square of its length. Text that holds one wraps
// anywhere instead.
constexpr qsizetype LongWord = 4000;
// No screen shows this much text at once.
constexpr qsizetype SurelyScrolls = 256 * 1024;
// A text of many lines is put in a piece at a time: first what the view
// shows of its start and more, then pieces that take a few milliseconds
// each (a block a line costs the document about a microsecond).
constexpr qsizetype FirstPiece = 64 * 1024;
constexpr qsizetype LaterPiece = 256 * 1024;

// Where a piece of at least `size` characters from `from` ends: after a
// line end, or at the text's end.
qsizetype pieceEnd(const QString &text, qsizetype from, qsizetype size)
{
    if (text.size() - from <= size)
        return text.size();
    const qsizetype lineEnd = text.indexOf(u'\n', from + size - 1);
    return lineEnd < 0 ? text.size() : lineEnd + 1;
}

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The longest line and the longest run of characters without a blank.
struct Runs
{
    qsizetype line = 0;
    qsizetype word = 0;
    // The run of non-blanks at the text's end, which the next text may
    // continue.
    qsizetype trailingWord = 0;
};

Runs measure(const QString &text, qsizetype leadingWord = 0)
{
    Runs runs;
    qsizetype line = 0;
    qsizetype word = leadingWord;
    for (const QChar c : text) {
        if (c == u'\n') {
            runs.line = qMax(runs.line, line);
            line = 0;
        } else {
            ++line;
        }
        word = isBlank(c) ? 0 : word + 1;
        runs.word = qMax(runs.word, word);
    }
    runs.line = qMax(runs.line, line);
    runs.trailingWord = word;
    return runs;
}

} // namespace

TranscriptBox::TranscriptBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    // Latin and Cyrillic need no shaping; leaving it out halves the time a
    // long line takes to lay out. Scripts that need it still get it.
    QFont plain = font();
    plain.setStyleStrategy(QFont::PreferNoShaping);
    setFont(plain);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &TranscriptBox::appendPiece);
}

void TranscriptBox::applyUpdate(const TranscriptUpdate &update)
{
    // What is kept is counted in the whole of the last text.
    if (update.keep > 0)
        finishFilling();
    QScrollBar *bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    if (update.keep == 0) {
        replaceText(update.text);
    } else {
        QTextDocument *text = document();
        const int end = text->characterCount() - 1;
        const int keep = int(qMin<qsizetype>(update.keep, end));
        // The run of non-blanks that the new text continues.
        qsizetype before = 0;
        while (before < LongWord && keep - before > 0 && !isBlank(text->characterAt(int(keep - before - 1))))
            ++before;
        if (measure(update.text, before).word > LongWord)
            wrapAnywhere(true);
        // Positions are set, not moved to: moving would lay out the line
        // that the cursor passes.
        QTextCursor cursor(text);
        cursor.setPosition(keep);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        cursor.insertText(update.text);
    }
    if (following)
        bar->setValue(bar->maximum());
}

void TranscriptBox::wrapAnywhere(bool anywhere)
{
    setWordWrapMode(anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void TranscriptBox::replaceText(const QString &text)
{
    // The box's own setPlainText() would lay out the text's last line in
    // full; a document filled before the box takes it is laid out only
    // where it shows. The old text goes first, so that the view starts
    // again at the top, and so that nothing laid out meanwhile (by the
    // changes of wrapping below) is more than an empty document.
    dropFilling();
    clear();
    const Runs runs = measure(text);
    // Where a line is very long, the end of the text is not laid out ahead
    // to find how far the view may scroll: it may then scroll past the end
    // by up to a page.
    setCenterOnScroll(runs.line > LongLine);
    wrapAnywhere(runs.word > LongWord);
    // A text this long needs the scroll bar whatever the box's size: it is
    // there before the first lines are laid out, which would otherwise be
    // laid out again, narrower, once it showed. A long line takes that time
    // twice.
    setVerticalScrollBarPolicy(text.size() > SurelyScrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);

    auto *fresh = new QTextDocument(this);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->setDefaultFont(font());
    fresh->setUndoRedoEnabled(false);
    // A piece ends at a line end: a text with a very long line goes in
    // whole, as that line would be laid out again with every piece.
    const qsizetype first = runs.line > LongLine ? text.size() : pieceEnd(text, 0, FirstPiece);
    fresh->setPlainText(first == text.size() ? text : text.first(first));
    QTextDocument *previous = document();
    const bool ours = previous->parent() == this;
    setDocument(fresh);
    if (ours)
        delete previous;
    if (first < text.size()) {
        m_filling = text;
        m_filled = first;
        m_fillTimer.start();
    }
}

bool TranscriptBox::isFilling() const
{
    return m_fillTimer.isActive();
}

void TranscriptBox::finishFilling()
{
    while (isFilling())
        appendPiece();
}

void TranscriptBox::appendPiece()
{
    const qsizetype end = pieceEnd(m_filling, m_filled, LaterPiece);
    QTextDocument *text = document();
    // Set, not moved to: moving would lay out the lines it passes.
    QTextCursor cursor(text);
    cursor.setPosition(text->characterCount() - 1);
    cursor.insertText(m_filling.sliced(m_filled, end - m_filled));
    m_filled = end;
    if (m_filled == m_filling.size())
        dropFilling();
}

void TranscriptBox::dropFilling()
{
    m_fillTimer.stop();
    m_filling.clear();
    m_filled = 0;
}

} // namespace morvelt
