#pragma once

#include "cycle_window.h"
#include "programming_cycle.h"

#include <QPointer>
#include <QWidget>

class QAccessibleInterface;
class QLabel;
class QMessageBox;
class QProgressBar;

namespace morvelt {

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

    // A press of the programming button: one programming cycle, or, while
    // one runs, the question whether to abort it.
    void program();
    // The first activation after start-up: the title from the launch file.
    void showLaunchTitle();
    // A click on the status bar: the maker's web page.
    void openWebPage();

    // Hands every press to `observer` (a journal) from now on.
    void setPressObserver(PressObserver *observer) { m_cycle.setObserver(observer); }
    // Shows that `count` records of the journal wait to be written; none,
    // and the status bar is as before.
    void showJournalWaiting(int count);

    // Ends a run under way at once, everything it started included;
    // reports nothing. For ends that cannot ask: a signal, the end of the
    // desktop session.
    void endRun();

    const ProgrammingCycle &cycle() const { return m_cycle; }

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void stepProgress(int steps) override;
    void resetProgress() override;
    void updateTranscript(const TranscriptUpdate &update) override;
    void replaceTranscript(const QString &text) override;
    void showMessage(const OutcomeMessage &message) override;
    void showErrorReport(const QString &error) override;

    enum class AfterAbort { Stay, Close };
    // Asks whether to abort the run under way; on Yes aborts it.
    void askToAbort(AfterAbort then);

    // The title label, "Morvelt" and the version.
    QLabel *m_titleLabel;
    ProgramButton *m_programButton;
    // The pulse that shows output arriving.
    QProgressBar *m_progressBar;
    TranscriptBox *m_transcriptBox;
    // A link to the maker's web page.
    LinkStatusBar *m_statusBar;
    ProgrammingCycle m_cycle;
    // While the question whether to abort is open.
    QPointer<QMessageBox> m_abortQuestion;
    bool m_placed = false;
    bool m_activated = false;
};

// Assistive technologies see the window as what it is, a frame with its
// caption, rather than as a plain pane. A QAccessible factory.
QAccessibleInterface *accessibleMainWindow(const QString &className, QObject *object);

// A title shown exactly as written: Qt reads "[*]" in a window title as the
// place of its "modified" mark, and "[*][*]" as a literal "[*]".
QString literalWindowTitle(const QString &title);

} // namespace morvelt
