#include "byte_search.h"

namespace morvelt {

// Windows' C library has no memrchr.
const char *findLastByte(const char *data, char byte, qsizetype size)
{
    for (const char *p = data + size; p != data;)
        if (*--p == byte)
            return p;
    return nullptr;
}

} // namespace morvelt
