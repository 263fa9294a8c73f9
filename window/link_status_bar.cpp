#include "link_status_bar.h"

#include <QFontMetricsF>
#include <QMouseEvent>

namespace morvelt {

LinkStatusBar::LinkStatusBar(const QString &text, QWidget *parent)
    : QStatusBar(parent)
    , m_text(text)
    , m_font(font())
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
    showLine(note.isEmpty() ? m_text : note, 1.0);
}

int LinkStatusBar::lineWidth() const
{
    // QStatusBar draws its message 6 pixels from its left edge and 12 from
    // its right.
    return width() - 18;
}

void LinkStatusBar::setNote(const QStringList &forms, qsizetype whole)
{
    if (forms.isEmpty()) {
        setNote(QString());
        return;
    }
    const QFontMetricsF metrics(m_font);
    const qreal room = lineWidth();
    const auto fitting = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (metrics.horizontalAdvance(forms.at(i)) <= room)
                return showLine(forms.at(i), 1.0), true;
        for (qsizetype i = from; i < to; ++i)
            if (const qreal scale = room / metrics.horizontalAdvance(forms.at(i)); scale >= MinimumScale)
                return showLine(forms.at(i), scale), true;
        return false;
    };
    if (!fitting(0, qMin(whole, forms.size())) && !fitting(whole, forms.size()))
        showLine(forms.last(), MinimumScale);
}

void LinkStatusBar::showLine(const QString &line, qreal scale)
{
    QFont type = m_font;
    // A little under the exact ratio: type sizes come in steps.
    if (scale < 1.0 && m_font.pointSizeF() > 0)
        type.setPointSizeF(m_font.pointSizeF() * scale * 0.98);
    else if (scale < 1.0)
        type.setPixelSize(qMax(1, int(m_font.pixelSize() * scale)));
    setFont(type);
    const QFontMetrics metrics(type);
    showMessage(metrics.horizontalAdvance(line) <= lineWidth() ? line
                                                                : metrics.elidedText(line, Qt::ElideRight, lineWidth()));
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
