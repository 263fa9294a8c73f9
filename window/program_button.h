#pragma once

#include <QPushButton>

namespace morvelt {

// The programming button: Space presses it as usual, and Return or Enter
// press it too while it has the focus, unless Shift, Ctrl or Alt is held.
// Only a fresh press of a key does (FreshKeys): never a repeat, and never
// a key that has stayed down since before the last box opened or closed.
class ProgramButton : public QPushButton
{
    Q_OBJECT

public:
    explicit ProgramButton(const QString &text, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace morvelt
