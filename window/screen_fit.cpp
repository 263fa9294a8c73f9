#include "screen_fit.h"

#include <QApplication>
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
    QRect frame(QPoint(), size);
    frame.moveCenter(available.center());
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

void keepOnScreen(QWidget *window)
{
    // pos() is where the frame's top left corner stands.
    const QRect frame(window->pos(), window->size().grownBy(frameMargins(window)));
    const QScreen *screen = QGuiApplication::screenAt(frame.center());
    if (!screen)
        screen = window->screen();
    const QPoint fitted = fittedPosition(frame, usableArea(screen));
    if (fitted != frame.topLeft())
        window->move(fitted);
}

} // namespace morvelt
