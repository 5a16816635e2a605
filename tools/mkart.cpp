// Build-time maker of the desktop icons and the store screenshot from the
// game's own screens, as the headless runner saved them:
//   mkart icon <battle.png> <out folder> <size>...   a plant, <size>.png each
//   mkart scale <factor> <in.png> <out.png>          nearest neighbour
// Any fault is fatal, and every output appears whole or not at all.

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/screen/palette.h"

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;  // w*h*4, straight alpha
    std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; }
    const std::uint8_t* at(int x, int y) const {
        return &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
    }
};

Image read_png(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw std::runtime_error(path + ": " + png.message);
    png.format = PNG_FORMAT_RGBA;
    Image img;
    img.w = static_cast<int>(png.width);
    img.h = static_cast<int>(png.height);
    img.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, img.rgba.data(), 0, nullptr)) {
        std::string why = png.message;
        png_image_free(&png);
        throw std::runtime_error(path + ": " + why);
    }
    return img;
}

void write_png(const std::string& path, const Image& img) {
    const std::string tmp = path + ".tmp";
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(img.w);
    png.height = static_cast<png_uint_32>(img.h);
    // An opaque picture (the screenshot) goes without its alpha channel.
    bool opaque = true;
    for (std::size_t i = 3; i < img.rgba.size() && opaque; i += 4) opaque = img.rgba[i] == 255;
    std::vector<std::uint8_t> rgb;
    const void* data = img.rgba.data();
    png.format = PNG_FORMAT_RGBA;
    if (opaque) {
        rgb.reserve(img.rgba.size() / 4 * 3);
        for (std::size_t i = 0; i < img.rgba.size(); i += 4)
            rgb.insert(rgb.end(), &img.rgba[i], &img.rgba[i + 3]);
        data = rgb.data();
        png.format = PNG_FORMAT_RGB;
    }
    if (!png_image_write_to_file(&png, tmp.c_str(), 0, data, 0, nullptr)) {
        std::remove(tmp.c_str());
        throw std::runtime_error(path + ": " + png.message);
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error(path + ": cannot rename " + tmp);
    }
}

bool is_colour(const std::uint8_t* p, int index) {
    return std::memcmp(p, host::vga_palette[index], 3) == 0;
}

// A plant is drawn in green and light green; the lowest one in the field
// (left of the status panel) is taken, as one 8-connected blob, so sky
// dots and trails beside it stay out of the icon.
Image plant(const Image& shot) {
    auto green = [&](int x, int y) {
        const auto* p = shot.at(x, y);
        return is_colour(p, 2) || is_colour(p, 10);
    };
    int sx = -1, sy = -1;
    for (int y = shot.h - 1; y >= shot.h / 2 && sx < 0; --y)
        for (int x = 0; x < shot.w * 3 / 4; ++x)
            if (green(x, y)) {
                sx = x;
                sy = y;
                break;
            }
    if (sx < 0) throw std::runtime_error("no plant in the lower half of the screen");

    std::vector<std::uint8_t> in(static_cast<std::size_t>(shot.w) * shot.h);
    std::vector<std::pair<int, int>> todo{{sx, sy}};
    in[static_cast<std::size_t>(sy) * shot.w + sx] = 1;
    int x0 = sx, x1 = sx, y0 = sy, y1 = sy;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= shot.w || ny >= shot.h) continue;
                auto& seen = in[static_cast<std::size_t>(ny) * shot.w + nx];
                if (!seen && green(nx, ny)) {
                    seen = 1;
                    todo.emplace_back(nx, ny);
                }
            }
    }
    // A square one pixel wider than the plant, rounded up to a multiple of
    // 16, so the 16-pixel icon is an exact reduction.
    const int side = (std::max(x1 - x0, y1 - y0) + 2 + 15) / 16 * 16;
    const int left = (x0 + x1 + 1 - side) / 2;
    const int top = (y0 + y1 + 1 - side) / 2;
    Image out;
    out.w = out.h = side;
    out.rgba.assign(static_cast<std::size_t>(side) * side * 4, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const int ix = left + x, iy = top + y;
            if (ix < 0 || iy < 0 || ix >= shot.w || iy >= shot.h) continue;
            if (!in[static_cast<std::size_t>(iy) * shot.w + ix]) continue;
            std::memcpy(out.at(x, y), shot.at(ix, iy), 3);
            out.at(x, y)[3] = 255;
        }
    return out;
}

// Area-weighted (box filter) resampling with premultiplied alpha: an
// integer enlargement is exact nearest neighbour, and a reduction averages
// what each target pixel covers rather than dropping every other row of a
// one-pixel stalk.
Image resample(const Image& src, int w, int h) {
    Image out;
    out.w = w;
    out.h = h;
    out.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    const double sx = static_cast<double>(src.w) / w, sy = static_cast<double>(src.h) / h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double fx0 = x * sx, fx1 = (x + 1) * sx, fy0 = y * sy, fy1 = (y + 1) * sy;
            double acc[4] = {0, 0, 0, 0}, area = 0;
            for (int iy = static_cast<int>(fy0); iy < src.h && iy < fy1; ++iy) {
                const double wy = std::min<double>(iy + 1, fy1) - std::max<double>(iy, fy0);
                for (int ix = static_cast<int>(fx0); ix < src.w && ix < fx1; ++ix) {
                    const double wx = std::min<double>(ix + 1, fx1) - std::max<double>(ix, fx0);
                    const double wgt = wx * wy;
                    const auto* p = src.at(ix, iy);
                    const double a = p[3] / 255.0;
                    for (int c = 0; c < 3; ++c) acc[c] += p[c] * a * wgt;
                    acc[3] += a * wgt;
                    area += wgt;
                }
            }
            auto* q = out.at(x, y);
            const double alpha = area > 0 ? acc[3] / area : 0;
            for (int c = 0; c < 3; ++c)
                q[c] = acc[3] > 0 ? static_cast<std::uint8_t>(std::min(255.0, acc[c] / acc[3] + 0.5)) : 0;
            q[3] = static_cast<std::uint8_t>(alpha * 255 + 0.5);
        }
    return out;
}

int number(const char* s, int lo, int hi) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) throw std::runtime_error(std::string("bad number '") + s + "'");
    return static_cast<int>(v);
}

int run(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "icon" && argc >= 5) {
        const Image icon = plant(read_png(argv[2]));
        for (int i = 4; i < argc; ++i) {
            const int size = number(argv[i], 1, 1024);
            write_png(std::string(argv[3]) + "/" + argv[i] + ".png", resample(icon, size, size));
        }
        return 0;
    }
    if (mode == "scale" && argc == 5) {
        const int f = number(argv[2], 1, 16);
        const Image in = read_png(argv[3]);
        write_png(argv[4], resample(in, in.w * f, in.h * f));
        return 0;
    }
    std::fputs("usage: mkart icon <battle.png> <out folder> <size>...\n"
               "       mkart scale <factor> <in.png> <out.png>\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkart: %s\n", e.what());
        return 1;
    }
}
