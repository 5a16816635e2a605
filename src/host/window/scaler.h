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

// For each of n destination pixels, the source pixel nearest its centre.
std::vector<int> nearest(int n, int src_n);

// Nearest-neighbour scaling of palette-index frames into a pixel buffer.
class Scaler {
public:
    void setup(int out_w, int out_h, int src_w, int src_h);
    int src_w() const { return src_w_; }
    int src_h() const { return src_h_; }
    // The whole picture in the buffer (without the black bars).
    Rect area() const { return dest_; }
    // The buffer pixels that source rectangle r covers; may be empty.
    Rect cover(Rect r) const;
    // Converts source rectangle r of frame into the buffer; pal holds the
    // buffer's pixel value for each of the 16 colours.
    void paint(const std::uint8_t* frame, Rect r, void* pixels, int pitch, int bytes_per_pixel,
               const std::uint32_t* pal) const;

private:
    template <int B>
    void paint_as(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch,
                  const std::uint32_t* pal) const;

    int src_w_ = 0, src_h_ = 0;
    Rect dest_{0, 0, 0, 0};
    std::vector<int> col_, row_;              // source column / row of each buffer column / row
    std::vector<int> col_start_, row_start_;  // first buffer column / row of each source one, and the end
};

}  // namespace present

}  // namespace host
