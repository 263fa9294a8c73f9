// Starts a window and, at its first paint, prints "painted <peak RSS KiB>"
// and ends. Built twice: as Morvelt's own start-up, and as a hello-world
// Qt window to compare with.
#include "bench_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

#ifdef PROBE_MORVELT
#include "application.h"
#include "heap_tuning.h"
#include "main_window.h"
#endif

namespace {

class FirstPaint : public QObject
{
public:
    QWidget *window = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::Paint) {
            std::printf("painted %lld\n", memoryKiB("VmHWM:"));
            std::fflush(stdout);
            _exit(0);
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaint probe;
#ifdef PROBE_MORVELT
    morvelt::keepLargeBlocksForReuse();
    morvelt::prepareApplication();
    morvelt::MainWindow form;
#else
    QWidget form;
    form.setWindowTitle(QStringLiteral("Hello"));
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(new QLabel(QStringLiteral("Hello, world")));
    layout->addWidget(new QPushButton(QStringLiteral("Press")));
#endif
    probe.window = &form;
    form.installEventFilter(&probe);
    form.show();
    return app.exec();
}
