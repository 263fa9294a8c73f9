#include "application.h"

#include "icons/icon_pixels.h"
#include "main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QTranslator>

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
    // Qt's own texts (the folder chooser's) in the desktop's language; the
    // texts of Morvelt's own dialogs are fixed and stay as they are. Qt
    // speaks English of itself: nothing to look for then.
    const QLocale::Language language = QLocale().language();
    if (language == QLocale::C || language == QLocale::English)
        return;
    auto *qtTexts = new QTranslator(qApp);
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts);
    else
        delete qtTexts;
}

} // namespace morvelt
