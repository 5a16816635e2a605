#include "host/output/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "shell/platform/files.h"

namespace host {

namespace {

void set_error(std::string* error, const std::string& path, const std::string& what) {
    if (error) *error = path + ": " + what;
}

}  // namespace

bool write_png(const std::string& path, int width, int height, const std::uint8_t* indices,
               std::string* error) {
    // PNG allows up to 2^31-1; far beyond anything a screen needs.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535 || !indices) {
        set_error(error, path,
                  "bad image " + std::to_string(width) + "x" + std::to_string(height));
        return false;
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> rgb(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i)
        std::memcpy(&rgb[3 * i], vga_palette[indices[i] & 15], 3);

    return pc::write_output(
        path,
        [&](std::FILE* f, std::string& why) {
            // The simplified API reports libpng errors in image.message
            // instead of longjmp-ing through our frames.
            png_image image;
            std::memset(&image, 0, sizeof image);
            image.version = PNG_IMAGE_VERSION;
            image.width = static_cast<png_uint_32>(width);
            image.height = static_cast<png_uint_32>(height);
            image.format = PNG_FORMAT_RGB;
            bool ok = png_image_write_to_stdio(&image, f, 0, rgb.data(), 0, nullptr) != 0;
            if (!ok) why = image.message[0] ? image.message : "libpng failed";
            png_image_free(&image);
            return ok;
        },
        error);
}

}  // namespace host
