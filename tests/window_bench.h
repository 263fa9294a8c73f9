#pragma once

#include "link_status_bar.h"
#include "main_window.h"
#include "program_button.h"
#include "test_support.h"
#include "transcript_box.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>

#include <memory>

// The window's controls, found as a user's tools find them: by name. A
// missing one ends the test program at once, naming it.
template<typename Control>
Control *windowControl(const QWidget &window, const char *name)
{
    auto *control = window.findChild<Control *>(QString::fromLatin1(name));
    if (!control)
        qFatal("the window has no %s", name);
    return control;
}
inline QLabel *titleLabel(const QWidget &w) { return windowControl<QLabel>(w, "titleLabel"); }
inline morvelt::ProgramButton *programButton(const QWidget &w) { return windowControl<morvelt::ProgramButton>(w, "programButton"); }
inline QProgressBar *progressBar(const QWidget &w) { return windowControl<QProgressBar>(w, "progressBar"); }
inline morvelt::TranscriptBox *transcriptBox(const QWidget &w) { return windowControl<morvelt::TranscriptBox>(w, "transcriptBox"); }
inline morvelt::LinkStatusBar *statusBar(const QWidget &w) { return windowControl<morvelt::LinkStatusBar>(w, "statusBar"); }

// The real window, shown and active, in a scratch folder of its own.
struct WindowBench
{
    ScratchFolder folder;
    std::unique_ptr<morvelt::MainWindow> form;

    void open()
    {
        form = std::make_unique<morvelt::MainWindow>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // Waits until the cycle that a press started is over.
    void waitForCycle() const { QTRY_VERIFY_WITH_TIMEOUT(!form->cycle().isRunning(), 30000); }
    QString transcript() const { return transcriptBox(*form)->toPlainText(); }
};
