// The 16 standard VGA text/EGA colours, RGB: what every host shows the
// emulated palette indices as.
#pragma once

#include <cstdint>

namespace host {

extern const std::uint8_t vga_palette[16][3];

}  // namespace host
