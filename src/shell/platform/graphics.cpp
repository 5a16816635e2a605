#include "shell/platform/graphics.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shell/platform/fonts.h"
#include "shell/platform/machine.h"

namespace pc {

// The images are only ever compared by address; the tag makes a stray
// pointer of the other kind easy to tell apart in a debugger.
struct FontImage {
    std::uint32_t tag;
};
struct DriverImage {
    std::uint32_t tag;
};
const FontImage triplex_font_image{0x50495254};   // "TRIP"
const DriverImage egavga_driver_image{0x41564745}; // "EGVA"

namespace {

constexpr int grFileNotFound = -3;

// The 16-bit library saw every coordinate and radius as a signed word.
int w16(int v) { return static_cast<std::int16_t>(v); }

std::uint8_t ink(int c) { return static_cast<std::uint8_t>(c & 15); }

int floor_div(int a, int b) {
    int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One drawing call: clips to the screen and counts what it touched, which
// is what the call costs.
struct Canvas {
    Machine& mc;
    GraphicsState& g;
    std::uint64_t plotted = 0;  // pixels of lines, outlines, glyphs
    std::uint64_t filled = 0;   // pixels of fills
    std::uint64_t spans = 0;    // rows of fills
    int top = INT_MAX, bottom = -1;  // the rows drawn on

    explicit Canvas(Machine& machine) : mc(machine), g(machine.gfx) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // What the call cost, charged once it has drawn. Never from a
    // destructor: charging may reach the host, and the host may end the run.
    void settle() {
        const Costs& c = mc.costs();
        if (plotted || filled) mc.touch_rows(top, bottom + 1);
        mc.charge(c.draw_call + c.span * spans + c.fill_pixel * filled + c.plot_pixel * plotted);
    }

    void plot(int x, int y, std::uint8_t c) {
        if (static_cast<unsigned>(x) < static_cast<unsigned>(g.width) &&
            static_cast<unsigned>(y) < static_cast<unsigned>(g.height)) {
            g.fb[static_cast<std::size_t>(y) * g.width + x] = c;
            ++plotted;
            mark(y);
        }
    }

    // Clips [x0, x1] of row y; false if nothing of it is on the screen.
    bool clip_run(int y, int& x0, int& x1) const {
        if (y < 0 || y >= g.height) return false;
        x0 = std::max(x0, 0);
        x1 = std::min(x1, g.width - 1);
        return x0 <= x1;
    }
    void mark(int y) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    std::uint8_t* row(int y) { return g.fb.data() + static_cast<std::size_t>(y) * g.width; }

    void outline_run(int y, int x0, int x1, std::uint8_t c) {
        if (!clip_run(y, x0, x1)) return;
        std::memset(row(y) + x0, c, static_cast<std::size_t>(x1 - x0 + 1));
        plotted += static_cast<std::uint64_t>(x1 - x0 + 1);
        mark(y);
    }
    void fill_run(int y, int x0, int x1, std::uint8_t c) {
        if (!clip_run(y, x0, x1)) return;
        std::memset(row(y) + x0, c, static_cast<std::size_t>(x1 - x0 + 1));
        filled += static_cast<std::uint64_t>(x1 - x0 + 1);
        ++spans;
        mark(y);
    }

    void draw_line(int x0, int y0, int x1, int y1, std::uint8_t c) {
        // Wholly beside the screen: nothing to visit.
        if (std::max(x0, x1) < 0 || std::min(x0, x1) >= g.width || std::max(y0, y1) < 0 ||
            std::min(y0, y1) >= g.height)
            return;
        int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            plot(x0, y0, c);
            if (x0 == x1 && y0 == y1) break;
            int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
};

// Drawing needs the graphics mode; outside it a call does nothing but cost.
bool ready(Machine& mc) {
    if (mc.gfx.active && !mc.gfx.fb.empty()) return true;
    mc.charge(mc.costs().draw_call);
    mc.gfx.result = grNoInitGraph;
    return false;
}

// One drawing call: body draws on the canvas (and may return early); the
// cost follows.
template <class Body>
void drawing(Body&& body) {
    Machine& mc = m();
    if (!ready(mc)) return;
    Canvas cv(mc);
    body(cv);
    cv.settle();
}

// Half-width of row dy of an ellipse: the largest x with
// x^2/(rx+1/2)^2 + dy^2/(ry+1/2)^2 <= 1 (the midpoint criterion, so both axes
// round alike), or -1 past the last row. Radii are at most 32767, so both
// sides of 4 x^2 B <= A (B - 4 dy^2) fit 64 bits.
int half_width(int rx, int ry, int dy) {
    if (dy > ry) return -1;
    const std::uint64_t a = static_cast<std::uint64_t>(2 * rx + 1) * static_cast<std::uint64_t>(2 * rx + 1);
    const std::uint64_t b = static_cast<std::uint64_t>(2 * ry + 1) * static_cast<std::uint64_t>(2 * ry + 1);
    const std::uint64_t rhs = a * (b - 4 * static_cast<std::uint64_t>(dy) * static_cast<std::uint64_t>(dy));
    auto fits = [&](int x) {
        return 4 * static_cast<std::uint64_t>(x) * static_cast<std::uint64_t>(x) * b <= rhs;
    };
    int x = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(rhs) / (4.0 * static_cast<double>(b)))), 0, rx);
    while (x < rx && fits(x + 1)) ++x;
    while (x > 0 && !fits(x)) --x;
    return x;
}

// Walks the visible rows of an ellipse. On each row the outline is the run
// from the next row's extent (one row further from the centre) out to this
// row's, so the outline is closed and the interior is what lies strictly
// inside it. Only rows on the screen are visited: a huge radius costs no more
// than a small one.
template <class Interior, class Outline>
void ellipse_rows(const GraphicsState& g, int xc, int yc, int rx, int ry, Interior interior, Outline outline) {
    const int top = std::max(0, yc - ry), bottom = std::min(g.height - 1, yc + ry);
    if (top > bottom) return;
    // Each row needs its own extent and the next one out: work each out once.
    const int dmin = (top <= yc && yc <= bottom) ? 0 : std::min(std::abs(top - yc), std::abs(bottom - yc));
    const int dmax = std::max(std::abs(top - yc), std::abs(bottom - yc)) + 1;
    static thread_local std::vector<int> widths;
    widths.resize(static_cast<std::size_t>(dmax - dmin + 1));
    for (int d = dmin; d <= dmax; ++d) widths[static_cast<std::size_t>(d - dmin)] = half_width(rx, ry, d);
    for (int y = top; y <= bottom; ++y) {
        const int dy = std::abs(y - yc);
        const int w = widths[static_cast<std::size_t>(dy - dmin)];
        const int inner = std::min(widths[static_cast<std::size_t>(dy + 1 - dmin)] + 1, w);
        if (inner >= 1) interior(y, xc - inner + 1, xc + inner - 1);
        if (inner == 0) {
            outline(y, xc - w, xc + w);
        } else {
            outline(y, xc - w, xc - inner);
            outline(y, xc + inner, xc + w);
        }
    }
}

// The y radius that makes a circle round on the monitor.
int aspect_ry(const GraphicsState& g, int r) {
    const Adapter& a = g.adapter;
    if (a.yasp <= 0 || a.xasp == a.yasp) return r;
    return static_cast<int>(static_cast<std::int64_t>(r) * a.xasp / a.yasp);
}

// Triplex scale factors of the character sizes 1..10; size 4 is the body at 1:1.
struct Scale {
    int num, den;
};
constexpr Scale triplex_scale[10] = {{6, 10}, {2, 3}, {3, 4}, {1, 1}, {4, 3},
                                     {5, 3},  {2, 1}, {5, 2}, {3, 1}, {4, 1}};
constexpr int triplex_body = fonts::triplex_above + fonts::triplex_below;

Scale scale_of(const GraphicsState& g) { return triplex_scale[std::clamp(g.charsize, 1, 10) - 1]; }

int char_width(const GraphicsState& g, unsigned char ch) {
    if (g.font == TRIPLEX_FONT) {
        Scale s = scale_of(g);
        return fonts::triplex_glyphs[ch].advance * s.num / s.den;
    }
    return 8 * g.charsize;
}

int text_height(const GraphicsState& g) {
    if (g.font == TRIPLEX_FONT) {
        Scale s = scale_of(g);
        return triplex_body * s.num / s.den;
    }
    return 8 * g.charsize;
}

void bitmap_char(Canvas& cv, int pen, int y, unsigned char ch, std::uint8_t c) {
    const int n = cv.g.charsize;
    for (int gy = 0; gy < 8; ++gy) {
        const std::uint8_t bits = fonts::bitmap8x8[ch][gy];
        if (!bits) continue;
        for (int gx = 0; gx < 8; ++gx) {
            if (!(bits & (0x80 >> gx))) continue;
            for (int k = 0; k < n; ++k) cv.outline_run(y + gy * n + k, pen + gx * n, pen + gx * n + n - 1, c);
        }
    }
}

// A point on the far edge of the glyph box (x at the advance, y at the
// bottom of the descender) lands on the box's last column or row, so the
// drawn text stays inside textwidth x textheight.
void stroke_char(Canvas& cv, int pen, int y, unsigned char ch, std::uint8_t c) {
    const fonts::StrokeGlyph& gl = fonts::triplex_glyphs[ch];
    const Scale s = scale_of(cv.g);
    const int wmax = std::max(0, gl.advance * s.num / s.den - 1);
    const int hmax = std::max(0, triplex_body * s.num / s.den - 1);
    bool have = false;
    int px = 0, py = 0;
    for (int i = 0; i < gl.count; ++i) {
        const fonts::StrokePoint& p = fonts::triplex_points[gl.first + i];
        const int x = pen + std::clamp(floor_div(p.x * s.num, s.den), 0, wmax);
        const int yy = y + std::clamp(floor_div((fonts::triplex_above - p.y) * s.num, s.den), 0, hmax);
        if (p.draw && have) cv.draw_line(px, py, x, yy, c);
        px = x;
        py = yy;
        have = true;
    }
}

}  // namespace

int registerbgifont(const FontImage* font) {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    if (font != &triplex_font_image) return grInvalidFont;
    mc.gfx.font_registered = true;
    return TRIPLEX_FONT;
}

int registerbgidriver(const DriverImage* driver) {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    if (driver != &egavga_driver_image) return grInvalidDriver;
    return VGA;
}

void initgraph(int* driver, int* mode, const char* /*path*/) {
    Machine& mc = m();
    GraphicsState& g = mc.gfx;
    const Adapter a = adapter_for(mc.config().video);
    if (mc.config().video == Video::none) {
        mc.charge(mc.costs().setting);
        g.result = grNotDetected;
        if (driver) *driver = grNotDetected;
        return;
    }
    // Only the driver of the adapter that is there can run it.
    if (driver && *driver != DETECT && *driver != a.driver) {
        mc.charge(mc.costs().setting);
        g.result = grNotDetected;
        *driver = grNotDetected;
        return;
    }
    // A mode set clears the whole of video memory.
    mc.charge(mc.costs().clear);
    if (driver) *driver = a.driver;
    if (mode) *mode = a.mode;
    g.adapter = a;
    g.width = a.width;
    g.height = a.height;
    g.fb.assign(static_cast<std::size_t>(a.width) * a.height, 0);
    g.active = true;
    g.color = 15;
    g.fill_pattern = SOLID_FILL;
    g.fill_color = 15;
    g.font = DEFAULT_FONT;
    g.direction = HORIZ_DIR;
    g.charsize = 1;
    g.result = grOk;
    mc.touch();
}

void closegraph() {
    Machine& mc = m();
    mc.charge(mc.costs().clear);
    mc.gfx.active = false;
    mc.clear_text();
}

int graphresult() {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    int r = mc.gfx.result;
    mc.gfx.result = grOk;
    return r;
}

const char* grapherrormsg(int code) {
    m().charge(m().costs().setting);
    switch (code) {
    case grOk: return "No error";
    case grNoInitGraph: return "(BGI) graphics not installed";
    case grNotDetected: return "Graphics hardware not detected";
    case grFileNotFound: return "Device driver file not found";
    case grInvalidDriver: return "Invalid device driver file";
    case -5: return "Not enough memory to load driver";
    case -6: return "Out of memory in scan fill";
    case -7: return "Out of memory in flood fill";
    case grFontNotFound: return "Font file not found";
    case -9: return "Not enough memory to load font";
    case -10: return "Invalid graphics mode for selected driver";
    case -11: return "Graphics error";
    case -12: return "Graphics I/O error";
    case grInvalidFont: return "Invalid font file";
    case grInvalidFontNum: return "Invalid font number";
    case -18: return "Invalid File Version Number";
    default: return "Graphics error";
    }
}

int getgraphmode() {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    return mc.gfx.adapter.mode;
}

int getmaxx() {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    return mc.gfx.width - 1;
}

int getmaxy() {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    return mc.gfx.height - 1;
}

void getaspectratio(int* xasp, int* yasp) {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    // Before initgraph the adapter that is there answers.
    Adapter a = mc.gfx.adapter.yasp ? mc.gfx.adapter : adapter_for(mc.config().video);
    if (xasp) *xasp = a.xasp;
    if (yasp) *yasp = a.yasp;
}

void settextstyle(int font, int direction, int charsize) {
    Machine& mc = m();
    GraphicsState& g = mc.gfx;
    mc.charge(mc.costs().setting);
    // A font that cannot be had leaves the style as it was.
    if (font == TRIPLEX_FONT && !g.font_registered) {
        g.result = grFontNotFound;
        return;
    }
    if (font != DEFAULT_FONT && font != TRIPLEX_FONT) {
        g.result = (font > 0 && font <= 10) ? grFontNotFound : grInvalidFontNum;
        return;
    }
    g.font = font;
    // Vertical text is drawn horizontally; the game writes none.
    g.direction = direction;
    g.charsize = std::clamp(charsize, 1, 10);
}

int textwidth(const char* s) {
    Machine& mc = m();
    mc.charge(mc.costs().text_measure);
    if (!s) return 0;
    int w = 0;
    for (; *s; ++s) w += char_width(mc.gfx, static_cast<unsigned char>(*s));
    return w;
}

int textheight(const char* /*s*/) {
    Machine& mc = m();
    mc.charge(mc.costs().text_measure);
    return text_height(mc.gfx);
}

void outtextxy(int x, int y, const char* s) {
    drawing([&](Canvas& cv) {
        if (!s) return;
        x = w16(x);
        y = w16(y);
        const GraphicsState& g = cv.g;
        if (y >= g.height || y + text_height(g) <= 0) return;
        const std::uint8_t c = ink(g.color);
        for (int pen = x; *s && pen < g.width; ++s) {
            const auto ch = static_cast<unsigned char>(*s);
            const int adv = char_width(g, ch);
            if (pen + adv > 0) {
                if (g.font == TRIPLEX_FONT)
                    stroke_char(cv, pen, y, ch, c);
                else
                    bitmap_char(cv, pen, y, ch, c);
            }
            pen += adv;
        }
    });
}

void setcolor(int c) {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    mc.gfx.color = c;
}

int getcolor() {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    return mc.gfx.color;
}

void setfillstyle(int pattern, int color) {
    Machine& mc = m();
    mc.charge(mc.costs().setting);
    mc.gfx.fill_pattern = pattern;
    mc.gfx.fill_color = color;
}

namespace {
// Patterns other than EMPTY_FILL fill solid: the game uses only SOLID_FILL.
std::uint8_t fill_ink(const GraphicsState& g) { return g.fill_pattern == EMPTY_FILL ? 0 : ink(g.fill_color); }
}  // namespace

void bar(int left, int top, int right, int bottom) {
    drawing([&](Canvas& cv) {
        left = w16(left);
        top = w16(top);
        right = w16(right);
        bottom = w16(bottom);
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
        const std::uint8_t c = fill_ink(cv.g);
        for (int y = std::max(top, 0); y <= std::min(bottom, cv.g.height - 1); ++y) cv.fill_run(y, left, right, c);
    });
}

void fillellipse(int x, int y, int rx, int ry) {
    drawing([&](Canvas& cv) {
        x = w16(x);
        y = w16(y);
        rx = w16(rx);
        ry = w16(ry);
        if (rx < 0 || ry < 0) return;
        const std::uint8_t fc = fill_ink(cv.g), oc = ink(cv.g.color);
        ellipse_rows(
            cv.g, x, y, rx, ry, [&](int row, int x0, int x1) { cv.fill_run(row, x0, x1, fc); },
            [&](int row, int x0, int x1) { cv.outline_run(row, x0, x1, oc); });
    });
}

void line(int x0, int y0, int x1, int y1) {
    drawing([&](Canvas& cv) {
        cv.draw_line(w16(x0), w16(y0), w16(x1), w16(y1), ink(cv.g.color));
    });
}

void circle(int x, int y, int r) {
    drawing([&](Canvas& cv) {
        x = w16(x);
        y = w16(y);
        r = w16(r);
        if (r < 0) return;
        const std::uint8_t c = ink(cv.g.color);
        ellipse_rows(
            cv.g, x, y, r, aspect_ry(cv.g, r), [](int, int, int) {},
            [&](int row, int x0, int x1) { cv.outline_run(row, x0, x1, c); });
    });
}

void arc(int x, int y, int start_angle, int end_angle, int r) {
    drawing([&](Canvas& cv) {
        x = w16(x);
        y = w16(y);
        r = w16(r);
        start_angle = w16(start_angle);
        end_angle = w16(end_angle);
        if (r < 0) return;
        const int ry = aspect_ry(cv.g, r);
        const bool full = end_angle - start_angle >= 360;
        const int s = ((start_angle % 360) + 360) % 360;
        const int e = ((end_angle % 360) + 360) % 360;
        const std::uint8_t c = ink(cv.g.color);
        constexpr double deg = 180.0 / 3.14159265358979323846;
        auto on_arc = [&](int px, int py) {
            if (full) return true;
            // The angle on the round circle the squashed one stands for.
            const double dx = static_cast<double>(px - x) * (ry > 0 ? ry : 1);
            const double dy = static_cast<double>(y - py) * (ry > 0 ? r : 1);
            double a = std::atan2(dy, dx) * deg;
            if (a < 0) a += 360.0;
            // A pixel on an end's axis belongs to the arc, whatever the last bit says.
            constexpr double eps = 1e-9;
            return s <= e ? (a >= s - eps && a <= e + eps) : (a >= s - eps || a <= e + eps);
        };
        ellipse_rows(
            cv.g, x, y, r, ry, [](int, int, int) {},
            [&](int row, int x0, int x1) {
                if (!cv.clip_run(row, x0, x1)) return;
                for (int px = x0; px <= x1; ++px)
                    if (on_arc(px, row)) cv.plot(px, row, c);
            });
    });
}

namespace {

// Where in [from, to) of row y the first pixel of colour a or b is (as
// getpixel reads it: 0 off the screen); to if there is none.
int find_either(const GraphicsState& g, int y, int from, int to, std::uint8_t a, std::uint8_t b) {
    int on_screen = from;
    if (g.active && y < g.height) {
        on_screen = std::max(from, std::min(to, g.width));
        const std::uint8_t* row = g.fb.data() + static_cast<std::size_t>(y) * static_cast<unsigned>(g.width);
        int x = from;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight pixels a step: a byte of v ^ (a in every byte) is zero where the pixel is a.
            constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
            const std::uint64_t as = ones * a, bs = ones * b;
            auto zeros = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
            for (; x + 8 <= on_screen; x += 8) {
                std::uint64_t v;
                std::memcpy(&v, row + x, sizeof v);
                // The lowest byte marked is a true match: borrows only run upwards.
                if (const std::uint64_t hit = zeros(v ^ as) | zeros(v ^ bs))
                    return x + std::countr_zero(hit) / 8;
            }
        }
        for (; x < on_screen; ++x)
            if (row[x] == a || row[x] == b) return x;
    }
    return (a == 0 || b == 0) ? on_screen : to;
}

}  // namespace

long sweep_quiet(std::int16_t& x, std::int16_t& y, int w, int rows, long tick, std::uint8_t a,
                 std::uint8_t b) {
    Machine& mc = m();
    if (x < 0 || x >= w || y < 0 || y >= rows) return 0;
    const Costs& c = mc.costs();
    // Each call rounds its own scaled cost, as charge() does.
    const std::uint64_t clock = mc.scaled(c.biostime), visit = clock + 2 * mc.scaled(c.getpixel);
    if (visit == 0 || static_cast<long>(mc.bios_ticks()) != tick) return 0;
    const std::uint64_t t = mc.now_ns(), next_tick = mc.next_tick_ns(), quiet = mc.quiet_until();
    // Visit j reads the clock at t + j * visit + clock, before the next tick,
    // and ends at t + (j + 1) * visit, before the deadline.
    if (t + clock >= next_tick || t + visit >= quiet) return 0;
    const std::uint64_t most = std::min((next_tick - t - clock - 1) / visit + 1, (quiet - t - 1) / visit);
    const GraphicsState& g = mc.gfx;
    std::uint64_t taken = 0;
    int cx = x, cy = y;
    while (taken < most) {
        const int to = static_cast<int>(std::min<std::uint64_t>(static_cast<unsigned>(w - cx), most - taken)) + cx;
        const int stop = find_either(g, cy, cx, to, a, b);
        taken += static_cast<std::uint64_t>(stop - cx);
        cx = stop;
        if (stop < to) break;
        if (cx >= w) {
            cx = 0;
            if (++cy >= rows) cy = 0;
        }
    }
    x = static_cast<std::int16_t>(cx);
    y = static_cast<std::int16_t>(cy);
    mc.advance(taken * visit);
    return static_cast<long>(taken);
}

void clearviewport() {
    Machine& mc = m();
    mc.charge(mc.costs().clear);
    GraphicsState& g = mc.gfx;
    if (!g.active) return;
    std::fill(g.fb.begin(), g.fb.end(), std::uint8_t{0});
    mc.touch();
}

}  // namespace pc
