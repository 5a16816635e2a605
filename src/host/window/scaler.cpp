#include "host/window/scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace present {

Rect fit(int out_w, int out_h, int src_w) {
    const int lw = src_w, lh = src_w * logical_h / logical_w;
    if (lw <= 0 || lh <= 0 || out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    const int k = std::min(out_w / lw, out_h / lh);
    int w, h;
    if (k >= 1) {
        w = lw * k;
        h = lh * k;
    } else if (out_w * lh <= out_h * lw) {
        w = out_w;
        h = out_w * lh / lw;
    } else {
        h = out_h;
        w = out_h * lw / lh;
    }
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

std::vector<int> nearest(int n, int src_n) {
    std::vector<int> v(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] =
            static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * src_n / (2 * static_cast<std::int64_t>(n)));
    return v;
}

namespace {

// For every source index, the first destination index mapped to it or
// beyond; one more entry holds n. Destination maps are non-decreasing.
std::vector<int> starts(const std::vector<int>& map, int src_n) {
    std::vector<int> s(static_cast<std::size_t>(src_n) + 1);
    std::size_t d = 0;
    for (int i = 0; i <= src_n; ++i) {
        while (d < map.size() && map[d] < i) ++d;
        s[static_cast<std::size_t>(i)] = static_cast<int>(d);
    }
    return s;
}

template <int B>
void store(std::uint8_t* p, std::uint32_t v) {
    if constexpr (B == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (B == 2) {
        const auto v16 = static_cast<std::uint16_t>(v);
        std::memcpy(p, &v16, 2);
    } else if constexpr (B == 1) {
        *p = static_cast<std::uint8_t>(v);
    } else {
        // A 3-byte pixel is the value's low three bytes in memory order.
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        std::memcpy(p, reinterpret_cast<const std::uint8_t*>(&v) + 1, 3);
#else
        std::memcpy(p, &v, 3);
#endif
    }
}

}  // namespace

void Scaler::setup(int out_w, int out_h, int src_w, int src_h) {
    src_w_ = src_w;
    src_h_ = src_h;
    dest_ = fit(out_w, out_h, src_w);
    col_ = nearest(dest_.w, src_w);
    row_ = nearest(dest_.h, src_h);
    col_start_ = starts(col_, src_w);
    row_start_ = starts(row_, src_h);
}

Rect Scaler::cover(Rect r) const {
    const int x0 = col_start_[static_cast<std::size_t>(r.x)], x1 = col_start_[static_cast<std::size_t>(r.x + r.w)];
    const int y0 = row_start_[static_cast<std::size_t>(r.y)], y1 = row_start_[static_cast<std::size_t>(r.y + r.h)];
    return {dest_.x + x0, dest_.y + y0, x1 - x0, y1 - y0};
}

void Scaler::paint(const std::uint8_t* frame, Rect r, void* pixels, int pitch, int bytes_per_pixel,
                   const std::uint32_t* pal) const {
    auto* p = static_cast<std::uint8_t*>(pixels);
    switch (bytes_per_pixel) {
    case 4: paint_as<4>(frame, r, p, pitch, pal); break;
    case 3: paint_as<3>(frame, r, p, pitch, pal); break;
    case 2: paint_as<2>(frame, r, p, pitch, pal); break;
    case 1: paint_as<1>(frame, r, p, pitch, pal); break;
    default: break;
    }
}

template <int B>
void Scaler::paint_as(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch,
                      const std::uint32_t* pal) const {
    const Rect c = cover(r);
    if (c.w <= 0 || c.h <= 0) return;
    const int dx0 = c.x - dest_.x;
    const std::size_t bytes = static_cast<std::size_t>(c.w) * B;
    const std::uint8_t* made = nullptr;  // the last row converted, and its source row
    int made_src = -1;
    for (int y = c.y; y < c.y + c.h; ++y) {
        std::uint8_t* d = pixels + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(c.x) * B;
        const int sy = row_[static_cast<std::size_t>(y - dest_.y)];
        if (sy == made_src) {
            std::memcpy(d, made, bytes);
            continue;
        }
        const std::uint8_t* src = frame + static_cast<std::size_t>(sy) * src_w_;
        const int* col = col_.data() + dx0;
        for (int x = 0; x < c.w; ++x) store<B>(d + static_cast<std::ptrdiff_t>(x) * B, pal[src[col[x]] & 15]);
        made = d;
        made_src = sy;
    }
}

}  // namespace present

}  // namespace host
