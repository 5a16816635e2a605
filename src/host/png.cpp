#include "host/png.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

const std::uint8_t vga_palette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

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

    static std::atomic<unsigned> serial{0};
    const std::string tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        set_error(error, path, std::strerror(errno));
        return false;
    }
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
        set_error(error, path, std::strerror(err));
        return false;
    }

    // The simplified API reports libpng errors in image.message instead of
    // longjmp-ing through our frames.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::string what;
    bool ok = png_image_write_to_stdio(&image, f, 0, rgb.data(), 0, nullptr) != 0;
    if (!ok) what = image.message[0] ? image.message : "libpng failed";
    png_image_free(&image);
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        what = std::strerror(errno);
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        what = std::strerror(errno);
    }
    if (!ok) {
        unlink(tmp.c_str());
        set_error(error, path, what);
    }
    return ok;
}

}  // namespace host
