#include "link_status_bar.h"

#include <QLabel>
#include <QMouseEvent>

LinkStatusBar::LinkStatusBar(const QString &text, QWidget *parent)
    : QStatusBar(parent)
    , m_label(new QLabel(text, this))
{
    setSizeGripEnabled(false);
    setCursor(Qt::PointingHandCursor);
    m_label->setTextFormat(Qt::PlainText);
    // The label lets clicks through to the bar.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    addWidget(m_label, 1);
}

QString LinkStatusBar::text() const
{
    return m_label->text();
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
