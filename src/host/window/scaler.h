// The window's scaling of the emulated picture, kept apart from SDL for
// the tests.
#pragma once

#include <vector>

#include "host/screen/changes.h"

namespace host {

// The logical picture is 4:3 whatever the mode's line count.
inline constexpr int logical_w = 640, logical_h = 480;

// How the picture reaches the window: only what changed since the last
// present is converted, scaled and sent. Kept apart from SDL for the tests.
namespace present {

// Where a picture src_w wide goes in an out_w x out_h window: a 4:3 frame,
// the largest integer multiple that fits, centred; shrunk to fit a smaller
// window.
Rect fit(int out_w, int out_h, int src_w);
// The sharp filter's: the largest 4:3 frame the window holds, centred.
Rect fill(int out_w, int out_h, int src_w);

// For each of n destination pixels, the source pixel nearest its centre.
std::vector<int> nearest(int n, int src_n);

// The sharp filter looks as the picture made k times larger with whole
// pixels, then taken to its size by one bilinear step: each edge between
// two source pixels gets at most one blended pixel. k is this.
int sharp_factor(int n, int src_n);

// A destination pixel of the sharp filter on one axis: source pixel a, and
// how much of a + 1 is blended in, of 256 (0: a alone).
struct Tap {
    int a, w;
};
std::vector<Tap> sharp_taps(int n, int src_n);

// How a buffer pixel holds a colour (SDL's masks, shifts and losses), for
// the blends of the sharp filter.
struct Format {
    std::uint32_t r_mask, g_mask, b_mask, a_mask;
    int r_shift, g_shift, b_shift;
    int r_loss, g_loss, b_loss;
};

struct Sharp {
    Format format;
    std::uint8_t rgb[16][3];  // the 16 colours
};

// Scaling of palette-index frames into a pixel buffer: whole pixels, or the
// sharp filter.
class Scaler {
public:
    // With sharp, the sharp filter: it packs its colours itself, and paint's
    // pal goes unused.
    void setup(int out_w, int out_h, int src_w, int src_h, const Sharp* sharp = nullptr);
    int src_w() const { return src_w_; }
    int src_h() const { return src_h_; }
    // The whole picture in the buffer (without the black bars).
    Rect area() const { return dest_; }
    // The buffer pixels that source rectangle r covers, the blends on its
    // edges too; may be empty.
    Rect cover(Rect r) const;
    // Converts source rectangle r of frame into the buffer; pal holds the
    // buffer's pixel value for each of the 16 colours. The whole frame is
    // read: the blends on r's edges take their neighbours' colours.
    void paint(const std::uint8_t* frame, Rect r, void* pixels, int pitch, int bytes_per_pixel,
               const std::uint32_t* pal) const;

private:
    template <int B>
    void paint_as(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch,
                  const std::uint32_t* pal) const;
    template <int B>
    void paint_sharp(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch) const;
    std::uint32_t pack(std::uint32_t rgb) const;

    int src_w_ = 0, src_h_ = 0;
    Rect dest_{0, 0, 0, 0};
    std::vector<int> col_, row_;              // source column / row of each buffer column / row
    // First buffer column / row that each source one touches, and the end;
    // and the first one past it. The same but at the blends.
    std::vector<int> col_start_, row_start_, col_end_, row_end_;
    bool sharp_ = false;
    std::vector<Tap> col_tap_, row_tap_;
    Format format_{};
    bool plain_ = false;  // 0x00RRGGBB and an alpha mask: packing is an or
    std::uint32_t rgb_[16]{};  // 0x00RRGGBB
    std::uint32_t pure_[16]{};  // packed
};

}  // namespace present

}  // namespace host
