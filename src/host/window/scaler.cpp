/*
 * Scales frames of 4-bit palette indices into a pixel buffer, converting just the source rectangle
 * asked for. setup must run first: it places the picture in the window and builds tables for both
 * axes, some leading from buffer columns and rows to source pixels, the others back. cover uses
 * the latter to turn a source rectangle into buffer pixels, and paint walks those pixels through
 * the former. Plain mode takes one source pixel per buffer pixel and the caller's palette; sharp
 * mode blends at pixel edges and packs its own colours. Painting changes no member, so one setup
 * serves many frames.
 */
#include "host/window/scaler.h"

#include <algorithm>
#include <cstring>

namespace host {

namespace present {

// The tighter axis sets the multiple: src_w 320 makes a 320x240 frame, and a 1000x700 window gives
// k = min(3, 2) = 2, so 640x480 at (180, 110).
Rect fit(int out_w, int out_h, int src_w) {
    const int lw = src_w, lh = src_w * logical_h / logical_w;
    // Must come before the divisions by lw and lh; lh is already 0 for src_w 1.
    if (lw <= 0 || lh <= 0 || out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    const int k = std::min(out_w / lw, out_h / lh);
    int w, h;
    if (k >= 1) {
        w = lw * k;
        h = lh * k;
    } else if (out_w * lh <= out_h * lw) {
        // Width is the tighter side. A 300x240 window for a 320x240 frame compares 72000 with
        // 76800 and gets 300x225.
        w = out_w;
        h = out_w * lh / lw;
    } else {
        h = out_h;
        w = out_h * lw / lh;
    }
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

Rect fill(int out_w, int out_h, int src_w) {
    const int lw = src_w, lh = src_w * logical_h / logical_w;
    if (lw <= 0 || lh <= 0 || out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    // Full width first, full height if that is too tall: 1000x700 with src_w 320 would need 750
    // lines, so it becomes 933x700 at x = 33.
    int w = out_w, h = out_w * lh / lw;
    if (h > out_h) {
        h = out_h;
        w = out_h * lw / lh;
    }
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// Rounds up, so the enlarged picture is never smaller than the destination: 933 from 320 gives 3,
// or 960 pixels. sharp_taps relies on this for its one blend per edge.
int sharp_factor(int n, int src_n) { return src_n <= 0 ? 1 : std::max(1, (n + src_n - 1) / src_n); }

// Two source pixels to five: k = 3, big = 6, and the centres fall at 0.1, 1.3, 2.5, 3.7 and 4.9.
// Only 2.5 lies between enlarged pixels of different source pixels (2 and 3), so the taps are
// {0,0} {0,0} {0,128} {1,0} {1,0}.
std::vector<Tap> sharp_taps(int n, int src_n) {
    std::vector<Tap> v(static_cast<std::size_t>(std::max(n, 0)));
    if (n <= 0 || src_n <= 0) return v;
    const std::int64_t k = sharp_factor(n, src_n), big = k * src_n;
    for (int i = 0; i < n; ++i) {
        // The centre of destination pixel i on the enlarged picture, less
        // half a pixel: the two enlarged pixels a bilinear step blends, and
        // how much of the second. It falls on two source pixels only at
        // the edge between them; at most one such centre per edge, as no
        // step is shorter than an enlarged pixel.
        const std::int64_t num = (2 * static_cast<std::int64_t>(i) + 1) * big - n, den = 2 * static_cast<std::int64_t>(n);
        std::int64_t j = std::max<std::int64_t>(num, 0) / den;
        int w = static_cast<int>((std::max<std::int64_t>(num, 0) % den * 256 + n) / den);
        // Rounding can reach a full 256, which means the next enlarged pixel alone.
        if (w == 256) ++j, w = 0;
        Tap& t = v[static_cast<std::size_t>(i)];
        // Nothing follows the last enlarged pixel. Weight 0 here keeps the painters from reading a
        // + 1 beyond the picture.
        if (j >= big - 1) {
            t = {src_n - 1, 0};
        } else {
            t = {static_cast<int>(j / k), (j + 1) % k == 0 ? w : 0};
        }
    }
    return v;
}

// Two source pixels to five gives 0 0 1 1 1. As 2i + 1 is less than 2n, the result stays below
// src_n.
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
    // d never moves back, which is why the map must not decrease. A source pixel that was skipped
    // gets an empty range: map {0, 2} with src_n 3 gives 0 1 1 2, so pixel 1 spans 1 to 1.
    for (int i = 0; i <= src_n; ++i) {
        while (d < map.size() && map[d] < i) ++d;
        s[static_cast<std::size_t>(i)] = static_cast<int>(d);
    }
    return s;
}

// The source pixels each destination pixel reads: the first, and the last.
std::vector<int> firsts(const std::vector<Tap>& taps) {
    std::vector<int> v(taps.size());
    for (std::size_t i = 0; i < taps.size(); ++i) v[i] = taps[i].a;
    return v;
}

std::vector<int> lasts(const std::vector<Tap>& taps) {
    std::vector<int> v(taps.size());
    for (std::size_t i = 0; i < taps.size(); ++i) v[i] = taps[i].a + (taps[i].w ? 1 : 0);
    return v;
}

// Of 256, per channel of 0x00RRGGBB: two channels at a time.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, int w) {
    const auto w1 = static_cast<std::uint32_t>(w), w0 = 256 - w1;
    // The weights add up to 256, so blue with its rounding half peaks at 0xFF80 and cannot carry
    // into red, and red still fits in 32 bits. 255 and 0 at w = 128 give 128.
    const std::uint32_t rb = ((a & 0xFF00FF) * w0 + (b & 0xFF00FF) * w1 + 0x800080) >> 8 & 0xFF00FF;
    const std::uint32_t g = ((a & 0xFF00) * w0 + (b & 0xFF00) * w1 + 0x8000) >> 8 & 0xFF00;
    return rb | g;
}

// Writes the low B bytes of a packed pixel. memcpy asks no alignment of p, which a 3-byte pixel
// could not offer.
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

void Scaler::setup(int out_w, int out_h, int src_w, int src_h, const Sharp* sharp) {
    src_w_ = src_w;
    src_h_ = src_h;
    sharp_ = sharp != nullptr;
    if (!sharp_) {
        dest_ = fit(out_w, out_h, src_w);
        col_ = nearest(dest_.w, src_w);
        row_ = nearest(dest_.h, src_h);
        // Each buffer pixel has a single source here, so where one source pixel ends the next
        // begins, and one table serves as both.
        col_start_ = col_end_ = starts(col_, src_w);
        row_start_ = row_end_ = starts(row_, src_h);
        col_tap_.clear();
        row_tap_.clear();
        return;
    }
    dest_ = fill(out_w, out_h, src_w);
    col_tap_ = sharp_taps(dest_.w, src_w);
    row_tap_ = sharp_taps(dest_.h, src_h);
    // A blended pixel belongs to both its sources, so ranges overlap. For the taps {0,0} {0,0}
    // {0,128} {1,0} {1,0}, the starts are 0 2 5 and the ends 0 3 5: source 0 covers 0 to 2, source
    // 1 covers 2 to 4.
    col_start_ = starts(lasts(col_tap_), src_w);
    col_end_ = starts(firsts(col_tap_), src_w);
    row_start_ = starts(lasts(row_tap_), src_h);
    row_end_ = starts(firsts(row_tap_), src_h);
    col_.clear();
    row_.clear();
    format_ = sharp->format;
    const Format& f = format_;
    // pack reads plain_ and format_, so both must be set before the loop below fills pure_.
    plain_ = f.r_shift == 16 && f.g_shift == 8 && f.b_shift == 0 && f.r_loss == 0 && f.g_loss == 0 &&
             f.b_loss == 0 && f.r_mask == 0xFF0000 && f.g_mask == 0xFF00 && f.b_mask == 0xFF;
    for (int i = 0; i < 16; ++i) {
        rgb_[i] = static_cast<std::uint32_t>(sharp->rgb[i][0]) << 16 | static_cast<std::uint32_t>(sharp->rgb[i][1]) << 8 |
                  sharp->rgb[i][2];
        pure_[i] = pack(rgb_[i]);
    }
}

std::uint32_t Scaler::pack(std::uint32_t c) const {
    if (plain_) return c | format_.a_mask;
    const Format& f = format_;
    // For a 5-6-5 buffer (losses 3, 2, 3; shifts 11, 5, 0) 0xFF8000 becomes 0xF800 | 0x0400 =
    // 0xFC00. The alpha bits are all set.
    return (((c >> 16 & 0xFF) >> f.r_loss) << f.r_shift & f.r_mask) |
           (((c >> 8 & 0xFF) >> f.g_loss) << f.g_shift & f.g_mask) | (((c & 0xFF) >> f.b_loss) << f.b_shift & f.b_mask) |
           f.a_mask;
}

// r must lie within the source picture; its far edge may equal the width or height, as the tables
// have one entry more.
Rect Scaler::cover(Rect r) const {
    const int x0 = col_start_[static_cast<std::size_t>(r.x)], x1 = col_end_[static_cast<std::size_t>(r.x + r.w)];
    const int y0 = row_start_[static_cast<std::size_t>(r.y)], y1 = row_end_[static_cast<std::size_t>(r.y + r.h)];
    return {dest_.x + x0, dest_.y + y0, x1 - x0, y1 - y0};
}

void Scaler::paint(const std::uint8_t* frame, Rect r, void* pixels, int pitch, int bytes_per_pixel,
                   const std::uint32_t* pal) const {
    auto* p = static_cast<std::uint8_t*>(pixels);
    if (sharp_) {
        switch (bytes_per_pixel) {
        case 4: paint_sharp<4>(frame, r, p, pitch); break;
        case 3: paint_sharp<3>(frame, r, p, pitch); break;
        case 2: paint_sharp<2>(frame, r, p, pitch); break;
        default: break;  // no room for a blend
        }
        return;
    }
    // The pixel size becomes a template argument, so store's choice is made at compile time and
    // not per pixel.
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
    // cover answers in buffer coordinates, while the tables count from the picture's own left
    // edge.
    const int dx0 = c.x - dest_.x;
    const std::size_t bytes = static_cast<std::size_t>(c.w) * B;
    const std::uint8_t* made = nullptr;  // the last row converted, and its source row
    int made_src = -1;
    for (int y = c.y; y < c.y + c.h; ++y) {
        std::uint8_t* d = pixels + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(c.x) * B;
        const int sy = row_[static_cast<std::size_t>(y - dest_.y)];
        // Rows never decrease, so repeats are adjacent and can be copied from the buffer. 200
        // lines to 480 start 0 0 1 1 1: two conversions, three copies.
        if (sy == made_src) {
            std::memcpy(d, made, bytes);
            continue;
        }
        const std::uint8_t* src = frame + static_cast<std::size_t>(sy) * src_w_;
        const int* col = col_.data() + dx0;
        // The mask keeps any frame byte within the 16 palette entries.
        for (int x = 0; x < c.w; ++x) store<B>(d + static_cast<std::ptrdiff_t>(x) * B, pal[src[col[x]] & 15]);
        made = d;
        made_src = sy;
    }
}

template <int B>
void Scaler::paint_sharp(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch) const {
    const Rect c = cover(r);
    if (c.w <= 0 || c.h <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(c.w) * B;
    const Tap* col = col_tap_.data() + (c.x - dest_.x);
    const std::uint8_t* made = nullptr;  // the last row of one source row alone, and that row
    int made_src = -1;
    for (int y = c.y; y < c.y + c.h; ++y) {
        std::uint8_t* d = pixels + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(c.x) * B;
        const Tap ty = row_tap_[static_cast<std::size_t>(y - dest_.y)];
        const std::uint8_t* top = frame + static_cast<std::size_t>(ty.a) * src_w_;
        // Only rows of a single source row are kept for copying; a blended row comes at most once
        // per edge.
        if (!ty.w) {
            if (ty.a == made_src) {
                std::memcpy(d, made, bytes);
                continue;
            }
            for (int x = 0; x < c.w; ++x) {
                const Tap t = col[x];
                const int i = top[t.a] & 15;
                std::uint32_t v;
                if (!t.w) {
                    v = pure_[i];
                } else {
                    const int j = top[t.a + 1] & 15;
                    // Mixing equal colours returns the same colour, so the packed one is used
                    // directly.
                    v = i == j ? pure_[i] : pack(mix(rgb_[i], rgb_[j], t.w));
                }
                store<B>(d + static_cast<std::ptrdiff_t>(x) * B, v);
            }
            made = d;
            made_src = ty.a;
            continue;
        }
        // Within the frame, since sharp_taps gives the last source row weight 0.
        const std::uint8_t* bottom = top + src_w_;
        for (int x = 0; x < c.w; ++x) {
            const Tap t = col[x];
            const int i = top[t.a] & 15, k = bottom[t.a] & 15;
            std::uint32_t v;
            if (!t.w) {
                v = i == k ? pure_[i] : pack(mix(rgb_[i], rgb_[k], ty.w));
            } else {
                // Where a column blend meets a row blend, four source pixels count: each row is
                // mixed across first, then the two results down.
                const int j = top[t.a + 1] & 15, l = bottom[t.a + 1] & 15;
                if (i == j && i == k && i == l)
                    v = pure_[i];
                else
                    v = pack(mix(mix(rgb_[i], rgb_[j], t.w), mix(rgb_[k], rgb_[l], t.w), ty.w));
            }
            store<B>(d + static_cast<std::ptrdiff_t>(x) * B, v);
        }
    }
}

}  // namespace present

}  // namespace host
