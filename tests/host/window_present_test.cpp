#include "host/window/scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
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
