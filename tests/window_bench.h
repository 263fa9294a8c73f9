#pragma once

#include "main_window.h"
#include "test_support.h"
#include "transcript_box.h"

#include <QPlainTextEdit>

#include <memory>

// The real window, shown and active, in a scratch folder of its own.
struct WindowBench
{
    ScratchFolder folder;
    std::unique_ptr<morvelt::TForm1> form;

    void open()
    {
        form = std::make_unique<morvelt::TForm1>();
        morvelt::Form1 = form.get();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    // Waits until the cycle that a press started is over.
    void waitForCycle() const { QTRY_VERIFY_WITH_TIMEOUT(!form->cycle().isRunning(), 30000); }
    QString transcript() const { return form->RichEdit1->toPlainText(); }
};
