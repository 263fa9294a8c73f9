#include "heap_tuning.h"

namespace morvelt {

void keepLargeBlocksForReuse()
{
    // Windows' heap keeps freed blocks of its own accord: nothing to set.
}

} // namespace morvelt
