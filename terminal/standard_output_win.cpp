/*
 * Asks the C runtime about the descriptor behind stdout at each call.
 */
#include "terminal/standard_output.h"

#include <cstdio>
#include <io.h>

namespace morvelt {

bool standardOutputIsTerminal()
{
    return ::_isatty(::_fileno(stdout)) != 0;
}

} // namespace morvelt
