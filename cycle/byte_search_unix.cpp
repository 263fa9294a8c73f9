/*
 * Searches backwards with memrchr, which gives null when the byte is absent.
 */
#include "byte_search.h"

#include <cstring>

namespace morvelt {

const char *findLastByte(const char *data, char byte, qsizetype size)
{
    return static_cast<const char *>(memrchr(data, byte, size_t(size)));
}

} // namespace morvelt
