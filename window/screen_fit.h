#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

namespace morvelt {

// Where a window's frame goes so that all of it is inside `available`:
// where it is, if it fits; otherwise moved, and only moved, just far enough.
// A frame larger than `available` keeps its top left corner (and with it
// the title bar) inside.
QPoint fittedPosition(const QRect &frame, const QRect &available);

// Where a frame of `size` stands centred in `available`, and wholly inside
// it where it fits (otherwise with its title bar inside).
QPoint centredPosition(const QSize &size, const QRect &available);
// The same, centred over `over` instead (a window's frame).
QPoint centredPosition(const QSize &size, const QRect &over, const QRect &available);

// Where the frame (of `size`) of bench `number`'s window stands, on
// `available`, when the window's own place is `designed`. Bench 0, and a
// bench without a number, stand at `designed`. The others stand in cells a
// frame and a small gap apart, counted from bench 0's place as fitted on
// the screen: in its row first, to the right and then to the left, then in
// the rows below and above, so that none covers another while the screen
// has room. Past the last cell they start again, a little further towards
// the middle of the screen each round.
QPoint benchPosition(int number, const QPoint &designed, const QSize &size, const QRect &available);

// The frame a window manager puts around a top-level window: as it is once
// the window is framed, estimated from the style's title bar before.
QMargins frameMargins(const QWidget *window);

// Where windows may stand on a screen: its available area, or the whole
// screen while the window manager has not said what is available.
QRect usableArea(const QScreen *screen);

// Moves a top-level window, frame and title bar included, onto the
// available area of its screen, where it would not fit otherwise (a large
// font scale on a small screen). Before the window manager has framed it,
// the frame is estimated from the style's title bar.
void keepOnScreen(QWidget *window);

// Moves a top-level window from its designed place, where it stands, to
// bench `number`'s place on that screen (see benchPosition), by the frame
// it will get. Before it is shown.
void moveToBenchPlace(QWidget *window, int number);

} // namespace morvelt
