// A bench that claims its number as Morvelt does, for the bench slot's
// tests: writes "NUMBER" (and, with --leave-running, " PID" of a `sleep`
// it leaves behind, as a programmer's wrapper may) on one line, then holds
// the number until its standard input ends or it is killed.
//
//   bench_slot_child FOLDER [--leave-running]
#include "bench_slot.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

using namespace morvelt;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const BenchSlot bench(QString::fromLocal8Bit(argv[1]));
    QByteArray line = QByteArray::number(bench.number());
    if (argc > 2 && QByteArray(argv[2]) == "--leave-running") {
        qint64 pid = 0;
        if (!QProcess::startDetached(QStringLiteral("sleep"), {QStringLiteral("300")}, QString(), &pid))
            return 1;
        line += ' ' + QByteArray::number(pid);
    }
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
