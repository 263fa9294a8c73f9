#include "application.h"
#include "main_window.h"
#include "quit_signals.h"

#include <QApplication>
#include <QSessionManager>

using namespace morvelt;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    prepareApplication();

    TForm1 form;
    Form1 = &form;

    // Nothing of a run outlives the program: a signal to end it, the end of
    // the desktop session and a plain quit each end the run first.
    QuitSignals quitSignals;
    QObject::connect(&quitSignals, &QuitSignals::received, &form, [&form](int signal) {
        form.endRun();
        QCoreApplication::exit(128 + signal);
    });
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, &TForm1::endRun);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &form, &TForm1::endRun);

    form.show();
    return app.exec();
}
