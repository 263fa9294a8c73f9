#include "main_window.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    // Morvelt takes no arguments of its own; the launch file in the current
    // folder is its only input.
    QApplication app(argc, argv);
    QIcon icon;
    for (int size : {32, 48, 128, 256})
        icon.addFile(QStringLiteral(":/morvelt/morvelt-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("morvelt"));

    TForm1 form;
    Form1 = &form;
    form.show();
    return app.exec();
}
