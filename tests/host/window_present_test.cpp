#include "host/window/scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using host::present::Rect;

bool same(const Rect& a, const Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

TEST(WindowPresent, FitIsTheLargestIntegerFrameCentredOrShrunk) {
    struct Case {
        int out_w, out_h;
        Rect want;
    } cases[] = {
        {1280, 960, {0, 0, 1280, 960}},
        {1500, 1000, {110, 20, 1280, 960}},
        {1920, 1080, {320, 60, 1280, 960}},
        {1920, 1440, {0, 0, 1920, 1440}},
        {640, 480, {0, 0, 640, 480}},
        {639, 480, {0, 0, 639, 479}},
        {700, 300, {150, 0, 400, 300}},
        {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rect got = host::present::fit(c.out_w, c.out_h, 640);
        EXPECT_TRUE(same(got, c.want)) << c.out_w << "x" << c.out_h << ": " << got.x << "," << got.y << " "
                                       << got.w << "x" << got.h;
    }
}

TEST(WindowPresent, NearestUsesEverySourceRowWhenStretching) {
    const std::vector<int> twice = host::present::nearest(960, 480);
    for (int i = 0; i < 960; ++i) ASSERT_EQ(twice[static_cast<std::size_t>(i)], i / 2) << i;

    // 350 lines onto 960: each line two or three times, in order.
    const std::vector<int> v = host::present::nearest(960, 350);
    std::vector<int> uses(350);
    for (std::size_t i = 0; i < v.size(); ++i) {
        ASSERT_GE(v[i], 0);
        ASSERT_LT(v[i], 350);
        if (i) {
            ASSERT_GE(v[i], v[i - 1]);
        }
        ++uses[static_cast<std::size_t>(v[i])];
    }
    for (int n : uses) EXPECT_TRUE(n == 2 || n == 3) << n;
}

std::vector<std::uint8_t> frame(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h);
    for (auto& p : f) p = static_cast<std::uint8_t>(rng() % 16);
    return f;
}

bool covered(const std::vector<Rect>& rects, int x, int y) {
    for (const Rect& r : rects)
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
    return false;
}

TEST(WindowPresent, ChangesFindExactBands) {
    const int w = 640, h = 480;
    std::vector<std::uint8_t> a = frame(w, h, 1), b = a;
    std::vector<Rect> out{{1, 2, 3, 4}};
    host::present::changes(a.data(), b.data(), w, h, out);
    EXPECT_TRUE(out.empty());

    b[static_cast<std::size_t>(479) * w + 639] ^= 1;
    host::present::changes(a.data(), b.data(), w, h, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(same(out[0], {639, 479, 1, 1}));

    // Near rows join one band; far ones keep their own extent.
    b = a;
    b[static_cast<std::size_t>(10) * w + 5] ^= 1;
    b[static_cast<std::size_t>(12) * w + 20] ^= 1;
    b[static_cast<std::size_t>(300) * w + 0] ^= 1;
    b[static_cast<std::size_t>(300) * w + 7] ^= 1;
    host::present::changes(a.data(), b.data(), w, h, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(same(out[0], {5, 10, 16, 3}));
    EXPECT_TRUE(same(out[1], {0, 300, 8, 1}));
}

TEST(WindowPresent, ManyScatteredChangesStayFewAndCovered) {
    const int w = 640, h = 400;
    std::vector<std::uint8_t> a = frame(w, h, 2), b = a;
    std::mt19937 rng(3);
    for (int y = 0; y < h; y += 7) b[static_cast<std::size_t>(y) * w + rng() % w] ^= 8;
    std::vector<Rect> out;
    host::present::changes(a.data(), b.data(), w, h, out);
    EXPECT_LE(out.size(), 16u);
    for (const Rect& r : out) {
        EXPECT_GE(r.x, 0);
        EXPECT_GE(r.y, 0);
        EXPECT_LE(r.x + r.w, w);
        EXPECT_LE(r.y + r.h, h);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a[static_cast<std::size_t>(y) * w + x] != b[static_cast<std::size_t>(y) * w + x]) {
                ASSERT_TRUE(covered(out, x, y)) << x << "," << y;
            }
}

constexpr std::uint32_t sentinel = 0xDEADBEEF;

std::uint32_t pal_of(int i) { return 0xFF000000u | static_cast<std::uint32_t>(i) * 0x010203u; }

// Painting only what changed must leave the buffer as painting it all does,
// and nothing outside the picture may be touched.
TEST(WindowPresent, IncrementalPaintMatchesNearestNeighbour) {
    struct Case {
        int out_w, out_h, src_h;
    } cases[] = {{1280, 960, 480}, {1280, 960, 350}, {1500, 1000, 400}, {500, 400, 480}, {700, 300, 200}, {1920, 1440, 200}};
    std::uint32_t pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = pal_of(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.out_w << "x" << c.out_h << " from 640x" << c.src_h);
        const int sw = 640, sh = c.src_h;
        host::present::Scaler sc;
        sc.setup(c.out_w, c.out_h, sw, sh);
        const Rect d = sc.area();
        const int pitch = c.out_w * 4 + 12;  // a padded row
        std::vector<std::uint8_t> buf(static_cast<std::size_t>(pitch) * c.out_h);
        auto px = [&](int x, int y) {
            std::uint32_t v;
            std::memcpy(&v, &buf[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * 4], 4);
            return v;
        };
        for (std::size_t i = 0; i + 4 <= buf.size(); i += 4) std::memcpy(&buf[i], &sentinel, 4);

        std::vector<std::uint8_t> a = frame(sw, sh, 4), b = a;
        sc.paint(a.data(), {0, 0, sw, sh}, buf.data(), pitch, 4, pal);
        std::mt19937 rng(5);
        for (int n = 0; n < 40; ++n) {
            const int x = static_cast<int>(rng() % sw), y = static_cast<int>(rng() % sh);
            const int len = static_cast<int>(rng() % 30) + 1;
            for (int i = x; i < std::min(sw, x + len); ++i)
                b[static_cast<std::size_t>(y) * sw + i] = static_cast<std::uint8_t>((b[static_cast<std::size_t>(y) * sw + i] + 1) % 16);
        }
        std::vector<Rect> rects;
        host::present::changes(a.data(), b.data(), sw, sh, rects);
        ASSERT_FALSE(rects.empty());
        for (const Rect& r : rects) sc.paint(b.data(), r, buf.data(), pitch, 4, pal);

        for (int y = 0; y < c.out_h; ++y) {
            for (int x = 0; x < c.out_w; ++x) {
                const bool inside = x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
                std::uint32_t want = sentinel;
                if (inside) {
                    const int sx = static_cast<int>((x - d.x + 0.5) * sw / d.w);
                    const int sy = static_cast<int>((y - d.y + 0.5) * sh / d.h);
                    want = pal[b[static_cast<std::size_t>(sy) * sw + sx]];
                }
                ASSERT_EQ(px(x, y), want) << x << "," << y;
            }
        }
    }
}

TEST(WindowPresent, CoverIsWhatPaintWrites) {
    host::present::Scaler sc;
    sc.setup(1500, 1000, 640, 350);
    const Rect c = sc.cover({10, 100, 5, 1});
    EXPECT_EQ(c.x, 110 + 20);
    EXPECT_EQ(c.w, 10);
    EXPECT_EQ(c.y, 20 + 274);  // the first of the rows that line 100 of 350 fills
    EXPECT_TRUE(c.h == 2 || c.h == 3) << c.h;
}

TEST(WindowPresent, SixteenBitPixels) {
    host::present::Scaler sc;
    sc.setup(1280, 960, 640, 480);
    std::uint32_t pal[16];
    for (int i = 0; i < 16; ++i) pal[i] = 0xABCD0000u | static_cast<std::uint32_t>(i * 0x111);
    std::vector<std::uint8_t> f = frame(640, 480, 6);
    std::vector<std::uint16_t> buf(1280 * 960, 0xFFFF);
    sc.paint(f.data(), {0, 0, 640, 480}, buf.data(), 1280 * 2, 2, pal);
    for (int y = 0; y < 960; y += 37)
        for (int x = 0; x < 1280; ++x)
            ASSERT_EQ(buf[static_cast<std::size_t>(y) * 1280 + x], static_cast<std::uint16_t>(pal[f[static_cast<std::size_t>(y / 2) * 640 + x / 2]]))
                << x << "," << y;
}

}  // namespace

// --- the sharp filter ---

namespace sharp {

using host::present::Format;

const Format argb8888{0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 0, 0, 0};
const Format rgb565{0xF800, 0x07E0, 0x001F, 0, 11, 5, 0, 3, 2, 3};

host::present::Sharp colours(const Format& f) {
    host::present::Sharp s{f, {}};
    for (int i = 0; i < 16; ++i) {
        s.rgb[i][0] = static_cast<std::uint8_t>(i * 17);
        s.rgb[i][1] = static_cast<std::uint8_t>(255 - i * 13);
        s.rgb[i][2] = static_cast<std::uint8_t>((i * 73) % 256);
    }
    return s;
}

struct Rgb {
    int r, g, b;
};

// A painted buffer, padded rows, with a sentinel outside what was painted.
struct Buffer {
    int w, h, bpp, pitch;
    Format f;
    std::vector<std::uint8_t> bytes;
    Buffer(int w_, int h_, int bpp_, const Format& f_)
        : w(w_), h(h_), bpp(bpp_), pitch(w_ * bpp_ + 12), f(f_), bytes(static_cast<std::size_t>(pitch) * h_, 0xA5) {}
    std::uint32_t at(int x, int y) const {
        std::uint32_t v = 0;
        std::memcpy(&v, &bytes[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bpp], bpp);
        return v;
    }
    // Back to 8 bits a channel, as far as the format keeps them.
    Rgb rgb(int x, int y) const {
        const std::uint32_t v = at(x, y);
        return {static_cast<int>((v & f.r_mask) >> f.r_shift << f.r_loss),
                static_cast<int>((v & f.g_mask) >> f.g_shift << f.g_loss),
                static_cast<int>((v & f.b_mask) >> f.b_shift << f.b_loss)};
    }
};

// Blocks of 3 to 6 source pixels across (a stripe frame, every row alike)
// or down (every column alike), no two neighbours of one colour.
std::vector<std::uint8_t> stripes(int w, int h, bool across, unsigned seed) {
    std::mt19937 rng(seed);
    const int n = across ? w : h;
    std::vector<int> colour(static_cast<std::size_t>(n));
    int c = 0;
    for (int i = 0; i < n;) {
        c = (c + 1 + static_cast<int>(rng() % 15)) % 16;
        for (int len = 3 + static_cast<int>(rng() % 4); len > 0 && i < n; --len, ++i) colour[static_cast<std::size_t>(i)] = c;
    }
    std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(colour[static_cast<std::size_t>(across ? x : y)]);
    return f;
}

// Random blocks of 1 to 8 pixels a side: edges every way, and corners.
std::vector<std::uint8_t> blocks(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> f(static_cast<std::size_t>(w) * h);
    std::vector<int> xs{0}, ys{0};
    while (xs.back() < w) xs.push_back(xs.back() + 1 + static_cast<int>(rng() % 8));
    while (ys.back() < h) ys.push_back(ys.back() + 1 + static_cast<int>(rng() % 8));
    for (std::size_t by = 0; by + 1 < ys.size(); ++by)
        for (std::size_t bx = 0; bx + 1 < xs.size(); ++bx) {
            const auto c = static_cast<std::uint8_t>(rng() % 16);
            for (int y = ys[by]; y < std::min(h, ys[by + 1]); ++y)
                for (int x = xs[bx]; x < std::min(w, xs[bx + 1]); ++x) f[static_cast<std::size_t>(y) * w + x] = c;
        }
    return f;
}

struct Case {
    int out_w, out_h, src_h, bpp;
};
const Case cases[] = {
    {1920, 1055, 480, 4}, {1920, 1055, 350, 4}, {1920, 1055, 200, 2}, {1000, 700, 480, 4}, {1000, 700, 350, 2},
    {800, 600, 480, 4},   {800, 600, 200, 4},   {1280, 960, 480, 4},  {1280, 960, 350, 4}, {1920, 1080, 480, 2},
    {500, 400, 480, 4},   {320, 240, 350, 4},   {2560, 1440, 200, 4},
};

std::string name(const Case& c) {
    return std::to_string(c.out_w) + "x" + std::to_string(c.out_h) + " from 640x" + std::to_string(c.src_h) + ", " +
           std::to_string(c.bpp * 8) + " bits";
}

Buffer painted(const Case& c, const std::vector<std::uint8_t>& f, host::present::Scaler& sc) {
    const host::present::Sharp s = colours(c.bpp == 4 ? argb8888 : rgb565);
    sc.setup(c.out_w, c.out_h, 640, c.src_h, &s);
    Buffer b(c.out_w, c.out_h, c.bpp, s.format);
    sc.paint(f.data(), {0, 0, 640, c.src_h}, b.bytes.data(), b.pitch, c.bpp, nullptr);
    return b;
}

bool is_pure(const Buffer& b, int x, int y, const host::present::Sharp& s, int& which) {
    const Rgb p = b.rgb(x, y);
    const int lr = b.f.r_loss, lg = b.f.g_loss, lb = b.f.b_loss;
    for (int i = 0; i < 16; ++i)
        if (p.r == (s.rgb[i][0] >> lr << lr) && p.g == (s.rgb[i][1] >> lg << lg) && p.b == (s.rgb[i][2] >> lb << lb)) {
            which = i;
            return true;
        }
    return false;
}

bool between(int v, int a, int b, int slack) { return v >= std::min(a, b) - slack && v <= std::max(a, b) + slack; }

TEST(WindowPresentSharp, FillsTheLargest4By3FrameCentred) {
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        host::present::Scaler sc;
        const Buffer b = painted(c, frame(640, c.src_h, 7), sc);
        const Rect d = sc.area();
        EXPECT_TRUE(d.h == c.out_h || d.w == c.out_w);
        EXPECT_LE(d.w, c.out_w);
        EXPECT_LE(d.h, c.out_h);
        EXPECT_LE(std::abs(d.w * 3 - d.h * 4), 4) << d.w << "x" << d.h;
        EXPECT_EQ(d.x, (c.out_w - d.w) / 2);
        EXPECT_EQ(d.y, (c.out_h - d.h) / 2);
        if (c.out_w == 1920 && c.out_h == 1055) {
            EXPECT_EQ(d.h, 1055);
            EXPECT_EQ(d.w, 1406);
        }
        // The bars are the caller's: nothing outside the frame is written.
        for (int y = 0; y < c.out_h; ++y)
            for (int x = 0; x < c.out_w; ++x)
                if (x < d.x || x >= d.x + d.w || y < d.y || y >= d.y + d.h) {
                    ASSERT_EQ(b.at(x, y), c.bpp == 4 ? 0xA5A5A5A5u : 0xA5A5u) << x << "," << y;
                }
    }
}

// Along a row of a frame of stripes across (and down a column of stripes
// down), two blocks meet in at most one blended pixel, which lies between
// their colours.
TEST(WindowPresentSharp, AnEdgeIsAtMostOneBlendedPixel) {
    for (const Case& c : cases) {
        for (const bool across : {true, false}) {
            SCOPED_TRACE(name(c) + (across ? ", stripes across" : ", stripes down"));
            host::present::Scaler sc;
            const Buffer b = painted(c, stripes(640, c.src_h, across, 8), sc);
            const host::present::Sharp s = colours(b.f);
            const Rect d = sc.area();
            const int n = across ? d.w : d.h;
            auto px = [&](int i) { return across ? std::pair{d.x + i, d.y + d.h / 2} : std::pair{d.x + d.w / 2, d.y + i}; };
            int last_pure = -1, last_colour = -1, blends = 0;
            for (int i = 0; i < n; ++i) {
                const auto [x, y] = px(i);
                int which;
                if (!is_pure(b, x, y, s, which)) {
                    ++blends;
                    continue;
                }
                if (last_pure >= 0 && which != last_colour) {
                    ASSERT_LE(i - last_pure - 1, 1) << "between " << last_pure << " and " << i;
                    if (i - last_pure == 2) {
                        const auto [bx, by] = px(i - 1);
                        const Rgb m = b.rgb(bx, by);
                        const Rgb p = b.rgb(px(last_pure).first, px(last_pure).second), q = b.rgb(x, y);
                        EXPECT_TRUE(between(m.r, p.r, q.r, 8) && between(m.g, p.g, q.g, 4) && between(m.b, p.b, q.b, 8))
                            << "the blend at " << i - 1;
                    }
                } else if (last_pure >= 0) {
                    ASSERT_EQ(i - last_pure, 1) << "a blend inside a block at " << i - 1;
                }
                last_pure = i;
                last_colour = which;
            }
            // A whole multiple blends nothing; any other size blends edges.
            if ((across ? d.w % 640 : d.h % c.src_h) == 0)
                EXPECT_EQ(blends, 0);
            else
                EXPECT_GT(blends, 0);
        }
    }
}

// What the filter is meant to look like, made the long way: the picture k
// times larger with whole pixels, then sampled bilinearly at each pixel's
// centre.
TEST(WindowPresentSharp, LooksAsAWholeUpscaleThenOneBilinearStep) {
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        const std::vector<std::uint8_t> f = blocks(640, c.src_h, 9);
        host::present::Scaler sc;
        const Buffer b = painted(c, f, sc);
        const host::present::Sharp s = colours(b.f);
        const Rect d = sc.area();
        const int kx = host::present::sharp_factor(d.w, 640), ky = host::present::sharp_factor(d.h, c.src_h);
        const int big_w = 640 * kx, big_h = c.src_h * ky;
        auto sample = [](double centre, int big) {
            const double u = std::clamp(centre - 0.5, 0.0, big - 1.0);
            const int j = std::min(static_cast<int>(u), big - 2);
            return std::pair{j, u - j};
        };
        for (int y = 0; y < d.h; ++y) {
            const auto [jy, fy] = sample((y + 0.5) * big_h / d.h, big_h);
            for (int x = 0; x < d.w; ++x) {
                const auto [jx, fx] = sample((x + 0.5) * big_w / d.w, big_w);
                double want[3];
                for (int ch = 0; ch < 3; ++ch) {
                    auto big = [&](int bx, int by) {
                        return static_cast<double>(s.rgb[f[static_cast<std::size_t>(by / ky) * 640 + bx / kx]][ch]);
                    };
                    const double top = big(jx, jy) * (1 - fx) + big(jx + 1, jy) * fx;
                    const double bottom = big(jx, jy + 1) * (1 - fx) + big(jx + 1, jy + 1) * fx;
                    want[ch] = top * (1 - fy) + bottom * fy;
                }
                const Rgb got = b.rgb(d.x + x, d.y + y);
                // Weights of 256ths, and what a 16-bit pixel loses.
                const double slack = c.bpp == 4 ? 2.5 : 9;
                ASSERT_TRUE(std::abs(got.r - want[0]) <= slack && std::abs(got.g - want[1]) <= slack &&
                            std::abs(got.b - want[2]) <= slack)
                    << x << "," << y << ": " << got.r << " " << got.g << " " << got.b << " for " << want[0] << " "
                    << want[1] << " " << want[2];
            }
        }
    }
}

// Only what changed is painted again: the blends on its edges too, with
// their neighbours' colours.
TEST(WindowPresentSharp, PaintingWhatChangedIsPaintingItAll) {
    for (const Case& c : cases) {
        SCOPED_TRACE(name(c));
        const int sh = c.src_h;
        const std::vector<std::uint8_t> a = blocks(640, sh, 10);
        std::vector<std::uint8_t> b = a;
        std::mt19937 rng(11);
        for (int n = 0; n < 60; ++n) {
            const int x = static_cast<int>(rng() % 640), y = static_cast<int>(rng() % sh);
            const int w = 1 + static_cast<int>(rng() % 12), h = 1 + static_cast<int>(rng() % 3);
            for (int yy = y; yy < std::min(sh, y + h); ++yy)
                for (int xx = x; xx < std::min(640, x + w); ++xx) {
                    auto& p = b[static_cast<std::size_t>(yy) * 640 + xx];
                    p = static_cast<std::uint8_t>((p + 1 + rng() % 15) % 16);
                }
        }
        host::present::Scaler sc;
        Buffer partial = painted(c, a, sc);
        std::vector<Rect> rects;
        host::present::changes(a.data(), b.data(), 640, sh, rects);
        ASSERT_FALSE(rects.empty());
        for (const Rect& r : rects) sc.paint(b.data(), r, partial.bytes.data(), partial.pitch, c.bpp, nullptr);
        host::present::Scaler whole_sc;
        const Buffer whole = painted(c, b, whole_sc);
        for (int y = 0; y < c.out_h; ++y)
            for (int x = 0; x < c.out_w; ++x) ASSERT_EQ(partial.at(x, y), whole.at(x, y)) << x << "," << y;

        // And one pixel changed alone: what cover names is all that changes.
        const Rect one{317, sh / 2, 1, 1};
        std::vector<std::uint8_t> e = b;
        e[static_cast<std::size_t>(one.y) * 640 + one.x] ^= 5;
        Buffer moved = whole;
        sc.paint(e.data(), one, moved.bytes.data(), moved.pitch, c.bpp, nullptr);
        const Rect cov = sc.cover(one);
        for (int y = 0; y < c.out_h; ++y)
            for (int x = 0; x < c.out_w; ++x)
                if (moved.at(x, y) != whole.at(x, y)) {
                    ASSERT_TRUE(x >= cov.x && x < cov.x + cov.w && y >= cov.y && y < cov.y + cov.h) << x << "," << y;
                }
    }
}

}  // namespace sharp
