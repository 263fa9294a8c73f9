#pragma once

namespace morvelt {

// Keeps large freed blocks in the process's heap for the next press, rather
// than giving them back to the system after each one.
void keepLargeBlocksForReuse();

} // namespace morvelt
