#include "program_button.h"

#include "fresh_keys.h"

#include <QKeyEvent>

namespace morvelt {

ProgramButton::ProgramButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent)
{
    // Watching from the start: a key that goes down anywhere in Morvelt
    // is known to be down.
    FreshKeys::instance();
}

void ProgramButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        event->ignore();
        return;
    }
    const bool fresh = FreshKeys::instance().takeFresh(event);
    if (enter) {
        if (fresh)
            click();
        return;
    }
    // Space goes down only on a fresh press, so that its release clicks
    // only then.
    if (event->key() == Qt::Key_Space && !fresh)
        return;
    QPushButton::keyPressEvent(event);
}

} // namespace morvelt
