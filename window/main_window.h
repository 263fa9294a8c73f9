#pragma once

#include "cycle_window.h"
#include "programming_cycle.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

class LinkStatusBar;
class ProgramButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;

// Morvelt's one window: the title label, the programming button, the
// transcript, the progress bar, and the status bar that links to the maker's
// web page.
class TForm1 : public QWidget, private morvelt::CycleWindow
{
    Q_OBJECT

public:
    static const QString Town;
    static const QString WebAddress;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    ProgramButton *Button1;
    QLabel *Label1;
    QProgressBar *ProgressBar1;
    QPlainTextEdit *RichEdit1;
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

    const morvelt::ProgrammingCycle &cycle() const { return m_cycle; }

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void stepProgress(int steps) override;
    void resetProgress() override;
    void replaceTranscript(const morvelt::Transcript &transcript) override;
    void showMessage(const morvelt::OutcomeMessage &message) override;
    void showErrorReport(const QString &error) override;
    void drawProgress();

    morvelt::ProgrammingCycle m_cycle;
    QTimer m_progressFrame;
    int m_pendingSteps = 0;
    bool m_activated = false;
    bool m_askingAbort = false;
};

// The one main window of the program.
extern TForm1 *Form1;
