#include "application.h"

#include "icons/icon_pixels.h"
#include "main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace morvelt {

void prepareApplication()
{
    // The window carries the one 32 × 32 picture, made straight from its
    // pixels: no image decoder to load at start. Menus and launchers take
    // larger sizes from the installed icon theme through the desktop entry.
    const QImage image(IconPixels, IconSize, IconSize, IconSize * 4, QImage::Format_RGBA8888);
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image)));
    QGuiApplication::setDesktopFileName(QStringLiteral("morvelt"));
    QAccessible::installFactory(accessibleMainWindow);
}

} // namespace morvelt
