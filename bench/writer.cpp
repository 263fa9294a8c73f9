// Writes N bytes of verbose programmer-like output to standard output as
// fast as it can, in 64 KiB writes. With a second argument "nl0" the text has
// no line ends at all.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    const long long total = argc > 1 ? std::atoll(argv[1]) : 0;
    const bool noLineEnds = argc > 2 && std::strcmp(argv[2], "nl0") == 0;
    std::string block;
    unsigned n = 0;
    while (block.size() < 65536) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "avrdude: Send: . [%02x] . [%02x] . [%02x] Recv: . [%02x] . [%02x] . [%02x] at 0x%04x\n",
                      n & 0xff, (n >> 3) & 0xff, (n * 7) & 0xff, (n * 13) & 0xff, (n >> 1) & 0xff,
                      (n * 5) & 0xff, n & 0xffff);
        block += line;
        ++n;
    }
    block.resize(65536);
    if (noLineEnds)
        for (char &c : block)
            if (c == '\n')
                c = ' ';
    long long left = total;
    while (left > 0) {
        const size_t chunk = left < (long long)block.size() ? size_t(left) : block.size();
        size_t done = 0;
        while (done < chunk) {
            const ssize_t w = write(1, block.data() + done, chunk - done);
            if (w <= 0)
                return 1;
            done += size_t(w);
        }
        left -= (long long)chunk;
    }
    return 0;
}
