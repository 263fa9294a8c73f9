#pragma once

#include "press_record.h"

namespace morvelt {

// Reads the firmware file at `file->path`: its size and SHA-256, or why it
// could not be read. A regular file only, as bytes: a FIFO or a device put
// where the firmware should be is named, never waited on. Each platform has
// its own (firmware_file_unix.cpp, firmware_file_win.cpp).
void readFirmwareFile(FirmwareFile *file);

} // namespace morvelt
