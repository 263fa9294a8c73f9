#include "link_status_bar.h"

#include <QMouseEvent>

namespace morvelt {

LinkStatusBar::LinkStatusBar(const QString &text, QWidget *parent)
    : QStatusBar(parent)
    , m_text(text)
{
    setSizeGripEnabled(false);
    setCursor(Qt::PointingHandCursor);
    // The bar paints its one line itself; no status tip replaces it, as this
    // window is no QMainWindow.
    showMessage(text);
}

QString LinkStatusBar::text() const
{
    return m_text;
}

void LinkStatusBar::setNote(const QString &note)
{
    showMessage(note.isEmpty() ? m_text : note);
}

void LinkStatusBar::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QStatusBar::mousePressEvent(event);
}

void LinkStatusBar::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QStatusBar::mouseReleaseEvent(event);
    if (click)
        emit clicked();
}

} // namespace morvelt
