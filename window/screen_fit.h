#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace morvelt {

// Where a window's frame goes so that all of it is inside `available`:
// where it is, if it fits; otherwise moved, and only moved, just far enough.
// A frame larger than `available` keeps its top left corner (and with it
// the title bar) inside.
QPoint fittedPosition(const QRect &frame, const QRect &available);

// Moves a top-level window, frame and title bar included, onto the
// available area of its screen, where it would not fit otherwise (a large
// font scale on a small screen). Before the window manager has framed it,
// the frame is estimated from the style's title bar.
void keepOnScreen(QWidget *window);

} // namespace morvelt
