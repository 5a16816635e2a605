// Screenshots of any size and content: a size a PNG can hold is written and
// reads back pixel for pixel in the palette's colours; any other size, or
// no pixels, is refused with a message naming the file, and no file or
// temporary is left either way.
//
// Input: a mode byte, the size (its bytes depend on the mode), then the
// palette indices, repeated to fill the picture.
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/screen/palette.h"
#include "host/output/png.h"

namespace {

int listing(const std::filesystem::path& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        FUZZ_CHECK(e.path().filename() == "shot.png", "left behind: %s", e.path().c_str());
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    auto byte = [&]() -> std::uint32_t { return at < size ? data[at++] : 0; };
    const unsigned mode = byte() & 3;
    std::int64_t w = 0, h = 0;
    switch (mode) {
    case 0:  // a small picture
        w = 1 + byte();
        h = 1 + byte();
        break;
    case 1:  // a row or a few, up to one past the widest
        w = 1 + (byte() | byte() << 8);
        h = 1 + byte() % 4;
        break;
    case 2:  // any pair of ints: only the ones a PNG cannot hold are tried
        w = static_cast<std::int32_t>(byte() | byte() << 8 | byte() << 16 | byte() << 24);
        h = static_cast<std::int32_t>(byte() | byte() << 8 | byte() << 16 | byte() << 24);
        if (w > 0 && w <= 65535 && h > 0 && h <= 65535) return 0;
        break;
    default:  // no pixels at all
        w = 1 + byte();
        h = 1 + byte();
        break;
    }
    const bool fits = w > 0 && w <= 65535 && h > 0 && h <= 65535 && mode != 3;
    std::vector<std::uint8_t> pixels;
    if (fits) {
        pixels.resize(static_cast<std::size_t>(w * h));
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = at < size ? data[at + i % (size - at)] : static_cast<std::uint8_t>(i);
    }

    const auto& dir = fuzzing::scratch();
    const auto file = dir / "shot.png";
    std::string error;
    const bool ok = host::write_png(file.string(), static_cast<int>(w), static_cast<int>(h),
                                    fits ? pixels.data() : nullptr, &error);
    if (!fits) {
        FUZZ_CHECK(!ok && error.rfind(file.string() + ": ", 0) == 0, "%lldx%lld: %s", static_cast<long long>(w),
                   static_cast<long long>(h), error.c_str());
        FUZZ_CHECK(listing(dir) == 0, "a refused picture left a file");
        return 0;
    }
    FUZZ_CHECK(ok, "%lldx%lld: %s", static_cast<long long>(w), static_cast<long long>(h), error.c_str());
    FUZZ_CHECK(listing(dir) == 1, "no file");

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    FUZZ_CHECK(png_image_begin_read_from_file(&image, file.c_str()), "unreadable: %s", image.message);
    image.format = PNG_FORMAT_RGB;
    FUZZ_CHECK(image.width == w && image.height == h, "read back as %ux%u", image.width, image.height);
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    FUZZ_CHECK(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), "unreadable: %s", image.message);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        FUZZ_CHECK(std::memcmp(&rgb[3 * i], host::vga_palette[pixels[i] & 15], 3) == 0, "pixel %zu", i);
    std::filesystem::remove(file);
    return 0;
}
