// Holds one captured run of the command line given as its one argument, as
// Morvelt does, until it is killed: the Windows test kills it outright and
// sees what becomes of the run's children.
#include "captured_run.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    morvelt::CapturedRun run;
    QObject::connect(&run, &morvelt::CapturedRun::output, [](const QByteArray &bytes) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    });
    QObject::connect(&run, &morvelt::CapturedRun::ended, &app, [] { QCoreApplication::exit(0); });
    run.start(QByteArray(argv[1]));
    return app.exec();
}
