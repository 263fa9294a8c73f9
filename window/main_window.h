#pragma once

#include "cycle_window.h"
#include "journal.h"
#include "programming_cycle.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QAccessibleInterface;
class QLabel;
class QMessageBox;
class QProgressBar;

namespace morvelt {

class BenchSlot;
class LinkStatusBar;
class ProgramButton;
class TranscriptBox;

// Morvelt's one window: the title label, the programming button, the
// transcript, the progress bar, and the status bar that links to the maker's
// web page.
class MainWindow : public QWidget, private CycleWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Opens as bench `slot`, at that bench's place (before it is shown);
    // its boxes ask the bench whether others are open.
    void setBenchSlot(const BenchSlot *slot);
    const BenchSlot *benchSlot() const { return m_benchSlot; }

    // A press of the programming button: one programming cycle, or, while
    // one runs, the question whether to abort it.
    void program();
    // The first activation after start-up: the title from the launch file.
    void showLaunchTitle();
    // A click on the status bar: the maker's web page.
    void openWebPage();

    // Hands every press to `observer` (a journal) from now on.
    void setPressObserver(PressObserver *observer) { m_cycle.setObserver(observer); }
    // Keeps every press in `journal` from now on, and shows how it stands.
    void setJournal(Journal *journal);
    // Shows how the journal stands in the status bar; a lasting fault, once
    // a cause, and a repaired spool in a box too.
    void showJournalState(const JournalState &state);
    // ---- the day's count ----
    // Shows the day's count beside the journal's note in the status bar.
    void showDayCount(const DayCount &count);
    // The release that a press here runs under (id -1: none).
    void showRelease(const Release &release);
    // ---- end of the day's count ----
    // Morvelt is closing: the window is hidden and takes no more presses,
    // and the journal finishes without it.
    void closeForGood();

    // Ends a run under way at once, everything it started included; shows
    // nothing (a journal keeps it as aborted). For ends that cannot ask: a
    // signal, the end of the desktop session.
    void endRun();

    const ProgrammingCycle &cycle() const { return m_cycle; }

    // The board number this press put on its command line, in its field
    // beside the title; the status bar keeps the day's count and the
    // journal's state.
    void showBoardNumber(const QString &label, int attempt) override;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showJournalLine(); // the day's count
    void tellJournalFault();
    void stepProgress(int steps) override;
    void resetProgress() override;
    void updateTranscript(const TranscriptUpdate &update) override;
    void replaceTranscript(const QString &text) override;
    void showMessage(const OutcomeMessage &message) override;
    void showErrorReport(const QString &error) override;
    void showWaiting(bool waiting) override;

    enum class AfterAbort { Stay, Close };
    // Asks whether to abort the run under way; on Yes aborts it.
    void askToAbort(AfterAbort then);

    // The title label, "Morvelt" and the version.
    QLabel *m_titleLabel;
    // The board number of the last press that took one, right of the title.
    QLabel *m_boardLabel;
    ProgramButton *m_programButton;
    // The pulse that shows output arriving.
    QProgressBar *m_progressBar;
    TranscriptBox *m_transcriptBox;
    // A link to the maker's web page.
    LinkStatusBar *m_statusBar;
    ProgrammingCycle m_cycle;
    // While the question whether to abort is open.
    QPointer<QMessageBox> m_abortQuestion;
    Journal *m_journal = nullptr;
    QString m_lastBoard; // the board number of the last press that took one
    int m_lastAttempt = 1; // and that press's attempt at the board
    const BenchSlot *m_benchSlot = nullptr;
    // The lasting fault of the journal last told in a box.
    JournalFault::Cause m_faultTold = JournalFault::Cause::None;
    QString m_faultToTell; // waits for the press under way
    QString m_salvageTold;
    // The day's count: the journal's note and the count, once known.
    JournalState m_journalState;
    std::optional<DayCount> m_dayCount;
    Release m_release;
    bool m_placed = false;
    bool m_activated = false;
};

// Assistive technologies see the window as what it is, a frame with its
// caption, rather than as a plain pane. A QAccessible factory.
QAccessibleInterface *accessibleMainWindow(const QString &className, QObject *object);

// A title shown exactly as written: Qt reads "[*]" in a window title as the
// place of its "modified" mark, and "[*][*]" as a literal "[*]".
QString literalWindowTitle(const QString &title);

// A launch file's title as the window's caption: a window system takes a
// caption of a bounded size (the X server ends a client whose request is
// over 16 MB), and no title bar shows more than a line's worth. A longer
// title is cut at a character's end, an ellipsis after it; the journal keeps
// it whole.
inline constexpr qsizetype MaxCaptionLength = 4096;
QString windowCaption(const QString &title);

} // namespace morvelt
