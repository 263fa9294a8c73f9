#include "screen_fit.h"

#include <QApplication>
#include <QList>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace morvelt {

QPoint fittedPosition(const QRect &frame, const QRect &available)
{
    QPoint at = frame.topLeft();
    if (frame.right() > available.right())
        at.rx() -= frame.right() - available.right();
    if (frame.bottom() > available.bottom())
        at.ry() -= frame.bottom() - available.bottom();
    at.rx() = qMax(at.x(), available.left());
    at.ry() = qMax(at.y(), available.top());
    return at;
}

QPoint centredPosition(const QSize &size, const QRect &available)
{
    return centredPosition(size, available, available);
}

QPoint centredPosition(const QSize &size, const QRect &over, const QRect &available)
{
    QRect frame(QPoint(), size);
    frame.moveCenter(over.center());
    return fittedPosition(frame, available);
}

namespace {

// Between the frames of two benches' windows, and how far a round of
// benches past the last cell stands from the round before.
constexpr int BenchGap = 8;
constexpr int BenchRoundStep = 24;

// The steps from `anchor`, `step` apart, at which a span of `extent` lies
// within `low`..`high`: 0, then forwards, then backwards.
QList<int> stepsWithin(int anchor, int extent, int step, int low, int high)
{
    QList<int> steps{0};
    for (int k = 1; anchor + k * step + extent - 1 <= high; ++k)
        steps << k;
    for (int k = -1; anchor + k * step >= low; --k)
        steps << k;
    return steps;
}

} // namespace

QPoint benchPosition(int number, const QPoint &designed, const QSize &size, const QRect &available)
{
    if (number <= 0)
        return designed;
    const QPoint first = fittedPosition(QRect(designed, size), available);
    const int across = size.width() + BenchGap;
    const int down = size.height() + BenchGap;
    const QList<int> columns = stepsWithin(first.x(), size.width(), across, available.left(), available.right());
    const QList<int> rows = stepsWithin(first.y(), size.height(), down, available.top(), available.bottom());
    const int cells = int(columns.size() * rows.size());
    const int cell = number % cells;
    const int round = number / cells;
    QRect frame(first + QPoint(columns.at(cell % columns.size()) * across, rows.at(cell / columns.size()) * down), size);
    const QPoint inwards(frame.center().x() > available.center().x() ? -1 : 1,
                         frame.center().y() > available.center().y() ? -1 : 1);
    frame.translate(inwards * (round * BenchRoundStep));
    return fittedPosition(frame, available);
}

QMargins frameMargins(const QWidget *window)
{
    QMargins margins = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (margins.isNull()) {
        const int border = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight);
        margins = QMargins(border, titleBar + border, border, border);
    }
    return margins;
}

QRect usableArea(const QScreen *screen)
{
    const QRect available = screen->availableGeometry();
    return available.isEmpty() ? screen->geometry() : available;
}

namespace {

// A top-level window's frame, framed or as it will be; pos() is where the
// frame's top left corner stands.
QRect frameOf(const QWidget *window)
{
    return QRect(window->pos(), window->size().grownBy(frameMargins(window)));
}

// The usable area of the screen that holds the middle of `frame`, or else
// of the window's own screen.
QRect usableAreaAt(const QRect &frame, const QWidget *window)
{
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    return usableArea(screen ? screen : window->screen());
}

} // namespace

void keepOnScreen(QWidget *window)
{
    const QRect frame = frameOf(window);
    const QPoint fitted = fittedPosition(frame, usableAreaAt(frame, window));
    if (fitted != frame.topLeft())
        window->move(fitted);
}

void moveToBenchPlace(QWidget *window, int number)
{
    const QRect frame = frameOf(window);
    window->move(benchPosition(number, frame.topLeft(), frame.size(), usableAreaAt(frame, window)));
}

} // namespace morvelt
