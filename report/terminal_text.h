#pragma once

#include <QString>

namespace morvelt {

// Text from the journal as a terminal may show it: every control character
// that a terminal would act on (an escape sequence that clears the screen or
// renames its window, a carriage return that writes over a line, a bell) is
// shown as its picture instead (␛, ␍, ␇; DEL as ␡, a C1 control as \u009b).
// Line ends and tabs stay, and so does a carriage return before a line end.
QString terminalText(const QString &text);

} // namespace morvelt
