/*
 * Asks the system about descriptor 1; a closed one counts as no terminal.
 */
#include "terminal/standard_output.h"

#include <unistd.h>

namespace morvelt {

bool standardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

} // namespace morvelt
