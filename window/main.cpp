#include "application.h"
#include "main_window.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Morvelt takes no arguments of its own; the launch file in the current
    // folder is its only input.
    QApplication app(argc, argv);
    prepareApplication();

    TForm1 form;
    Form1 = &form;
    form.show();
    return app.exec();
}
