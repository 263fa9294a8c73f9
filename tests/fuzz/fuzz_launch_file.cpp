// Properties of the launch-file text rules, for any bytes:
//  - the values never hold a line end, a CR or a byte 26, and are never
//    longer than the file;
//  - the values are the same however the file arrives in pieces;
//  - reading the title alone gives the same title.
#include "launch_file.h"

#include <cstdint>
#include <cstdlib>

using namespace morvelt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView text(reinterpret_cast<const char *>(data), qsizetype(size));
    const LaunchLines whole = parseLaunchText(text);
    for (const QByteArray *value : {&whole.title, &whole.commandLine}) {
        if (value->contains('\n') || value->contains('\r') || value->contains(char(26))
            || value->size() > text.size())
            std::abort();
    }

    if (size > 0) {
        const qsizetype cut = data[0] % (size + 1);
        LaunchTextReader pieces(2);
        if (!pieces.feed(text.first(cut)) && !pieces.feed(text.sliced(cut)))
            pieces.finish();
        if (pieces.value(0) != whole.title || pieces.value(1) != whole.commandLine)
            std::abort();
    }

    LaunchTextReader titleOnly(1);
    if (!titleOnly.feed(text))
        titleOnly.finish();
    if (titleOnly.value(0) != whole.title)
        std::abort();
    return 0;
}
