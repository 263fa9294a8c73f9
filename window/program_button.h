#pragma once

#include <QPushButton>

namespace morvelt {

// The programming button: Space presses it as usual, and Return or Enter
// press it too while it has the focus, unless Shift, Ctrl or Alt is held.
class ProgramButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace morvelt
