// Screenshots: 16-colour indexed frames as 8-bit RGB PNG files.
#pragma once

#include <cstdint>
#include <string>

#include "host/screen/palette.h"

namespace host {

// indices holds width*height bytes, row by row; only the low 4 bits of each
// count. Written as pc::write_output writes: a file is replaced whole or
// not at all, a device, a FIFO or "-" (standard output) is written in
// place. On failure returns false and, if error is set, a message naming
// the path.
bool write_png(const std::string& path, int width, int height, const std::uint8_t* indices,
               std::string* error);

}  // namespace host
