#include "heap_tuning.h"

#include <malloc.h>

namespace morvelt {

void keepLargeBlocksForReuse()
{
    // Each press decodes a transcript of up to a few megabytes, copies it into
    // the box and lays its lines out. glibc maps blocks that large on their
    // own and unmaps them when freed, raising that threshold only as it frees
    // larger ones; so a press gets fresh pages, each costing a fault when
    // first touched: on a virtual machine, tens of milliseconds for a
    // transcript. Taken from the heap, and left there up to a bound, they are
    // used again as they are. The values are the largest that glibc's own
    // adapting thresholds reach.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

} // namespace morvelt
