#pragma once

#include "cycle_window.h"
#include "programming_cycle.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace morvelt {

class LinkStatusBar;
class ProgramButton;
class TranscriptBox;

// Morvelt's one window: the title label, the programming button, the
// transcript, the progress bar, and the status bar that links to the maker's
// web page.
class TForm1 : public QWidget, private CycleWindow
{
    Q_OBJECT

public:
    static const QString Town;
    static const QString WebAddress;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The programming button.
    ProgramButton *Button1;
    // The title label, "Morvelt 1.2".
    QLabel *Label1;
    // The pulse that shows output arriving.
    QProgressBar *ProgressBar1;
    // The transcript box.
    TranscriptBox *RichEdit1;
    // The status bar, a link to the maker's web page.
    LinkStatusBar *StatusBar1;

    // A press of the programming button: one programming cycle, or, while
    // one runs, the question whether to abort it.
    void Button1Click();
    // The first activation after start-up: the title from the launch file.
    void FormActivate();
    // A click on the status bar: the maker's web page.
    void StatusBar1Click();

    // Ends a run under way, everything it started included, as closing the
    // window does; reports nothing.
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

    ProgrammingCycle m_cycle;
    bool m_placed = false;
    bool m_activated = false;
    bool m_askingAbort = false;
};

// The one main window of the program.
extern TForm1 *Form1;

// A title shown exactly as written: Qt reads "[*]" in a window title as the
// place of its "modified" mark, and "[*][*]" as a literal "[*]".
QString literalWindowTitle(const QString &title);

} // namespace morvelt
