// Build-time generator of the embedded fonts (src/shell/platform/fonts.h):
//   mkfonts <rowmant.jhf> <8x8 .psf[.gz]> <8x16 .psf[.gz]> <out fonts_data.cpp>
// Any fault in an input is fatal, and the output appears whole or not at all.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Must match fonts.h.
constexpr int kAbove = 24;
constexpr int kBelow = 7;
// Capitals and digits stand this high. The text rows wipe a band from 4
// pixels below a row's top (at the usual size 2, where a unit is 2/3 of a
// pixel), and the bar of the row above reaches that far down: capitals
// starting 8 units below the top stay clear of both.
constexpr int kCapHeight = 16;
constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;

struct Failure : std::runtime_error {
    Failure(const std::string& file, const std::string& what) : std::runtime_error(file + ": " + what) {}
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure(path, "cannot open");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw Failure(path, "read error");
    return s.str();
}

// zlib's message, without the path it puts in front.
std::string gz_message(gzFile f, const std::string& path, int* err) {
    std::string msg = gzerror(f, err);
    if (msg.starts_with(path + ": ")) msg.erase(0, path.size() + 2);
    return msg;
}

// zlib reads uncompressed files transparently, so a plain .psf works too.
std::vector<std::uint8_t> read_gz(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw Failure(path, "cannot open");
    std::vector<std::uint8_t> data;
    std::array<std::uint8_t, 16384> buf{};
    int n = 0;
    while ((n = gzread(f, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
        data.insert(data.end(), buf.begin(), buf.begin() + n);
    // A truncated stream may read to the end without an error from gzread.
    int err = Z_OK;
    const std::string msg = gz_message(f, path, &err);
    const int rc = gzclose(f);
    if (n < 0 || err != Z_OK || rc != Z_OK)
        throw Failure(path, "decompression failed: " + (err != Z_OK ? msg : std::string("truncated")));
    return data;
}

// ---------------------------------------------------------------- Hershey

struct HersheyGlyph {
    int left = 0, right = 0;
    std::vector<std::vector<std::pair<int, int>>> strokes;  // file coordinates, y down
};

int parse_field(const std::string& path, int line_no, const std::string& field, const char* what) {
    std::size_t i = field.find_first_not_of(' ');
    if (i == std::string::npos) throw Failure(path, "line " + std::to_string(line_no) + ": empty " + what);
    int v = 0;
    for (; i < field.size(); ++i) {
        if (field[i] < '0' || field[i] > '9')
            throw Failure(path, "line " + std::to_string(line_no) + ": bad " + what + " '" + field + "'");
        v = v * 10 + (field[i] - '0');
    }
    return v;
}

std::vector<HersheyGlyph> parse_jhf(const std::string& path) {
    std::string text = read_text(path);
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        std::string l;
        while (std::getline(in, l)) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            lines.push_back(l);
        }
    }
    std::vector<HersheyGlyph> glyphs;
    std::size_t li = 0;
    while (li < lines.size()) {
        const int line_no = static_cast<int>(li) + 1;
        const std::string& head = lines[li++];
        if (head.find_first_not_of(" \t") == std::string::npos) continue;
        if (head.size() < 8) throw Failure(path, "line " + std::to_string(line_no) + ": short record header");
        parse_field(path, line_no, head.substr(0, 5), "glyph number");
        const int count = parse_field(path, line_no, head.substr(5, 3), "vertex count");
        if (count < 1) throw Failure(path, "line " + std::to_string(line_no) + ": no bounds pair");
        // Long records wrap onto following lines.
        std::string body = head.substr(8);
        const std::size_t need = 2 * static_cast<std::size_t>(count);
        while (body.size() < need && li < lines.size()) body += lines[li++];
        if (body.size() < need) throw Failure(path, "line " + std::to_string(line_no) + ": truncated record");
        if (body.find_first_not_of(" \t", need) != std::string::npos)
            throw Failure(path, "line " + std::to_string(line_no) + ": more vertices than the count says");

        HersheyGlyph g;
        std::vector<std::pair<int, int>> stroke;
        for (int k = 0; k < count; ++k) {
            const char a = body[2 * k], b = body[2 * k + 1];
            const bool pen_up = a == ' ' && b == 'R';
            if (pen_up && k > 0) {
                if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
                stroke.clear();
                continue;
            }
            if (a <= ' ' || a > '~' || b <= ' ' || b > '~')
                throw Failure(path, "line " + std::to_string(line_no) + ": bad vertex");
            if (k == 0) {
                g.left = a - 'R';
                g.right = b - 'R';
            } else {
                stroke.emplace_back(a - 'R', b - 'R');
            }
        }
        if (!stroke.empty()) g.strokes.push_back(std::move(stroke));
        glyphs.push_back(std::move(g));
    }
    if (glyphs.size() < static_cast<std::size_t>(kLastCode - kFirstCode + 1))
        throw Failure(path, "only " + std::to_string(glyphs.size()) + " glyphs, need codes " +
                                std::to_string(kFirstCode) + ".." + std::to_string(kLastCode));
    return glyphs;
}

struct Point {
    int x, y, draw;
};
struct Triplex {
    std::array<int, 256> advance{};
    std::array<std::vector<Point>, 256> points;
    double scale = 0;
    int baseline = 0, ascent = 0, descent = 0, cap = 0;
    std::vector<int> widened;  // codes whose bounds had to be repaired
};

Triplex convert_triplex(const std::string& path, std::vector<HersheyGlyph> hg) {
    auto glyph = [&](int code) -> HersheyGlyph& { return hg[static_cast<std::size_t>(code - kFirstCode)]; };
    Triplex t;

    // The baseline is where capitals and digits sit: the most common bottom.
    std::map<int, int> bottoms;
    for (int c = kFirstCode; c <= kLastCode; ++c) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) continue;
        std::optional<int> bottom;
        for (auto& s : glyph(c).strokes)
            for (auto [x, y] : s) bottom = std::max(bottom.value_or(y), y);
        if (bottom) ++bottoms[*bottom];
    }
    if (bottoms.empty()) throw Failure(path, "no letters or digits to find the baseline");
    t.baseline = std::max_element(bottoms.begin(), bottoms.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;

    for (int c = kFirstCode; c <= kLastCode; ++c) {
        HersheyGlyph& g = glyph(c);
        std::optional<int> lo, hi;
        for (auto& s : g.strokes)
            for (auto [x, y] : s) {
                lo = std::min(lo.value_or(x), x);
                hi = std::max(hi.value_or(x), x);
                t.ascent = std::max(t.ascent, t.baseline - y);
                t.descent = std::max(t.descent, y - t.baseline);
            }
        // Some records carry empty bounds (rowmant's 'J' says "JJ") though
        // they have ink; give them the usual two-unit side bearings.
        if (lo && g.right <= g.left) {
            g.left = *lo - 2;
            g.right = *hi + 2;
            t.widened.push_back(c);
        }
        if (g.right < g.left) throw Failure(path, "glyph for code " + std::to_string(c) + " has negative width");
    }
    if (t.ascent <= 0 || t.descent <= 0) throw Failure(path, "glyphs have no ascent or no descent");
    for (auto& st : glyph('H').strokes)
        for (auto [x, y] : st) t.cap = std::max(t.cap, t.baseline - y);
    if (t.cap <= 0) throw Failure(path, "'H' has no height");
    t.scale = std::min({static_cast<double>(kAbove) / t.ascent, static_cast<double>(kBelow) / t.descent,
                        static_cast<double>(kCapHeight) / t.cap});

    auto fail_range = [&](int c) { throw Failure(path, "glyph for code " + std::to_string(c) + " does not fit the body"); };
    for (int c = kFirstCode; c <= kLastCode; ++c) {
        const HersheyGlyph& g = glyph(c);
        const long adv = std::lround((g.right - g.left) * t.scale);
        if (adv > 255) fail_range(c);
        t.advance[static_cast<std::size_t>(c)] = static_cast<int>(adv);
        auto& out = t.points[static_cast<std::size_t>(c)];
        for (auto& s : g.strokes) {
            std::vector<std::pair<int, int>> pts;
            for (auto [x, y] : s) {
                const long fx = std::lround((x - g.left) * t.scale);
                const long fy = std::lround((t.baseline - y) * t.scale);
                if (fx < -128 || fx > 127 || fy < -kBelow || fy > kAbove) fail_range(c);
                std::pair<int, int> p{static_cast<int>(fx), static_cast<int>(fy)};
                if (pts.empty() || pts.back() != p) pts.push_back(p);
            }
            // A stroke that shrank to one point (or was one) stays a dot.
            if (pts.size() == 1) pts.push_back(pts.front());
            for (std::size_t i = 0; i < pts.size(); ++i) out.push_back({pts[i].first, pts[i].second, i == 0 ? 0 : 1});
        }
    }
    return t;
}

// ---------------------------------------------------------------- PSF

struct Psf {
    int height = 0;
    std::vector<std::vector<std::uint8_t>> glyphs;  // one byte a row
    std::map<char32_t, std::size_t> by_unicode;     // first glyph listed wins
};

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
}

Psf parse_psf(const std::string& path, int want_height) {
    const std::vector<std::uint8_t> d = read_gz(path);
    std::size_t count = 0, charsize = 0, data_at = 0;
    int width = 8, height = 0;
    bool has_table = false, psf2 = false;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const std::uint8_t mode = d[2];
        count = (mode & 0x01) ? 512 : 256;
        has_table = (mode & 0x06) != 0;
        charsize = d[3];
        height = d[3];
        data_at = 4;
    } else if (d.size() >= 32 && d[0] == 0x72 && d[1] == 0xb5 && d[2] == 0x4a && d[3] == 0x86) {
        psf2 = true;
        data_at = le32(d, 8);
        has_table = (le32(d, 12) & 1) != 0;
        count = le32(d, 16);
        charsize = le32(d, 20);
        height = static_cast<int>(le32(d, 24));
        width = static_cast<int>(le32(d, 28));
        if (data_at < 32 || data_at > d.size()) throw Failure(path, "bad PSF2 header size");
    } else {
        throw Failure(path, "not a PSF1 or PSF2 font");
    }
    if (width != 8 || height != want_height)
        throw Failure(path, "font is " + std::to_string(width) + "x" + std::to_string(height) + ", need 8x" +
                                std::to_string(want_height));
    if (charsize != static_cast<std::size_t>(height)) throw Failure(path, "glyph size does not match 8x" + std::to_string(height));
    if (count == 0 || count > 65536 || (d.size() - data_at) / charsize < count) throw Failure(path, "truncated glyph data");
    if (!has_table) throw Failure(path, "no unicode table to map code page 437 with");

    Psf f;
    f.height = height;
    for (std::size_t g = 0; g < count; ++g) {
        auto at = d.begin() + static_cast<std::ptrdiff_t>(data_at + g * charsize);
        f.glyphs.emplace_back(at, at + static_cast<std::ptrdiff_t>(charsize));
    }
    // Per glyph: its code points, then (after a sequence marker) combining
    // sequences we have no use for, then a terminator.
    std::size_t p = data_at + count * charsize;
    for (std::size_t g = 0; g < count; ++g) {
        bool in_sequences = false;
        for (;;) {
            if (p >= d.size()) throw Failure(path, "truncated unicode table");
            char32_t u = 0;
            if (!psf2) {
                if (p + 1 >= d.size()) throw Failure(path, "truncated unicode table");
                u = static_cast<char32_t>(d[p] | d[p + 1] << 8);
                p += 2;
                if (u == 0xFFFF) break;
                if (u == 0xFFFE) {
                    in_sequences = true;
                    continue;
                }
            } else {
                const std::uint8_t b = d[p++];
                if (b == 0xFF) break;
                if (b == 0xFE) {
                    in_sequences = true;
                    continue;
                }
                int extra = 0;
                if (b < 0x80) {
                    u = b;
                } else if ((b & 0xE0) == 0xC0) {
                    u = b & 0x1F, extra = 1;
                } else if ((b & 0xF0) == 0xE0) {
                    u = b & 0x0F, extra = 2;
                } else if ((b & 0xF8) == 0xF0) {
                    u = b & 0x07, extra = 3;
                } else {
                    throw Failure(path, "bad UTF-8 in unicode table");
                }
                for (; extra > 0; --extra) {
                    if (p >= d.size() || (d[p] & 0xC0) != 0x80) throw Failure(path, "bad UTF-8 in unicode table");
                    u = u << 6 | (d[p++] & 0x3F);
                }
            }
            if (!in_sequences) f.by_unicode.emplace(u, g);
        }
    }
    return f;
}

// Code page 437, codes 1..31 and 127..255. Second column: a stand-in some
// fonts carry instead.
constexpr std::array<std::array<char32_t, 2>, 32> kCp437Low{{
    {0, 0},           {0x263A, 0},      {0x263B, 0},      {0x2665, 0},      {0x2666, 0x25C6}, {0x2663, 0},
    {0x2660, 0},      {0x2022, 0},      {0x25D8, 0},      {0x25CB, 0},      {0x25D9, 0},      {0x2642, 0},
    {0x2640, 0},      {0x266A, 0},      {0x266B, 0},      {0x263C, 0},      {0x25BA, 0x25B6}, {0x25C4, 0x25C0},
    {0x2195, 0},      {0x203C, 0},      {0x00B6, 0},      {0x00A7, 0},      {0x25AC, 0},      {0x21A8, 0},
    {0x2191, 0},      {0x2193, 0},      {0x2192, 0},      {0x2190, 0},      {0x221F, 0},      {0x2194, 0},
    {0x25B2, 0},      {0x25BC, 0},
}};
constexpr std::array<std::array<char32_t, 2>, 129> kCp437High{{
    {0x2302, 0},  // 127
    {0x00C7, 0}, {0x00FC, 0}, {0x00E9, 0}, {0x00E2, 0}, {0x00E4, 0}, {0x00E0, 0}, {0x00E5, 0}, {0x00E7, 0},
    {0x00EA, 0}, {0x00EB, 0}, {0x00E8, 0}, {0x00EF, 0}, {0x00EE, 0}, {0x00EC, 0}, {0x00C4, 0}, {0x00C5, 0},
    {0x00C9, 0}, {0x00E6, 0}, {0x00C6, 0}, {0x00F4, 0}, {0x00F6, 0}, {0x00F2, 0}, {0x00FB, 0}, {0x00F9, 0},
    {0x00FF, 0}, {0x00D6, 0}, {0x00DC, 0}, {0x00A2, 0}, {0x00A3, 0}, {0x00A5, 0}, {0x20A7, 0}, {0x0192, 0},
    {0x00E1, 0}, {0x00ED, 0}, {0x00F3, 0}, {0x00FA, 0}, {0x00F1, 0}, {0x00D1, 0}, {0x00AA, 0}, {0x00BA, 0},
    {0x00BF, 0}, {0x2310, 0}, {0x00AC, 0}, {0x00BD, 0}, {0x00BC, 0}, {0x00A1, 0}, {0x00AB, 0}, {0x00BB, 0},
    {0x2591, 0}, {0x2592, 0}, {0x2593, 0}, {0x2502, 0}, {0x2524, 0}, {0x2561, 0}, {0x2562, 0}, {0x2556, 0},
    {0x2555, 0}, {0x2563, 0}, {0x2551, 0}, {0x2557, 0}, {0x255D, 0}, {0x255C, 0}, {0x255B, 0}, {0x2510, 0},
    {0x2514, 0}, {0x2534, 0}, {0x252C, 0}, {0x251C, 0}, {0x2500, 0}, {0x253C, 0}, {0x255E, 0}, {0x255F, 0},
    {0x255A, 0}, {0x2554, 0}, {0x2569, 0}, {0x2566, 0}, {0x2560, 0}, {0x2550, 0}, {0x256C, 0}, {0x2567, 0},
    {0x2568, 0}, {0x2564, 0}, {0x2565, 0}, {0x2559, 0}, {0x2558, 0}, {0x2552, 0}, {0x2553, 0}, {0x256B, 0},
    {0x256A, 0}, {0x2518, 0}, {0x250C, 0}, {0x2588, 0}, {0x2584, 0}, {0x258C, 0}, {0x2590, 0}, {0x2580, 0},
    {0x03B1, 0}, {0x00DF, 0x03B2}, {0x0393, 0}, {0x03C0, 0}, {0x03A3, 0x2211}, {0x03C3, 0}, {0x00B5, 0x03BC}, {0x03C4, 0},
    {0x03A6, 0}, {0x0398, 0}, {0x03A9, 0x2126}, {0x03B4, 0}, {0x221E, 0}, {0x03C6, 0}, {0x03B5, 0x2208}, {0x2229, 0},
    {0x2261, 0}, {0x00B1, 0}, {0x2265, 0}, {0x2264, 0}, {0x2320, 0}, {0x2321, 0}, {0x00F7, 0}, {0x2248, 0},
    {0x00B0, 0}, {0x2219, 0x00B7}, {0x00B7, 0}, {0x221A, 0}, {0x207F, 0}, {0x00B2, 0}, {0x25A0, 0}, {0x00A0, 0},
}};

std::array<char32_t, 2> cp437_unicode(int code) {
    if (code >= 32 && code <= 126) return {static_cast<char32_t>(code), 0};
    if (code >= 1 && code < 32) return kCp437Low[static_cast<std::size_t>(code)];
    if (code >= 127 && code <= 255) return kCp437High[static_cast<std::size_t>(code - 127)];
    return {0, 0};
}

struct CodePage {
    std::array<std::vector<std::uint8_t>, 256> rows;
    std::vector<int> blank, synthesized;
};

CodePage map_cp437(const Psf& f) {
    CodePage cp;
    const std::size_t h = static_cast<std::size_t>(f.height);
    for (int c = 0; c < 256; ++c) {
        auto& rows = cp.rows[static_cast<std::size_t>(c)];
        rows.assign(h, 0);
        if (c == 0) continue;
        for (char32_t u : cp437_unicode(c)) {
            auto it = u ? f.by_unicode.find(u) : f.by_unicode.end();
            if (it != f.by_unicode.end()) {
                rows = f.glyphs[it->second];
                break;
            }
        }
    }
    // Latin console fonts leave out the half blocks and the dark shade that
    // text-mode screens draw with; their shapes follow from the cell itself.
    auto missing = [&](int c) {
        const auto& r = cp.rows[static_cast<std::size_t>(c)];
        return std::all_of(r.begin(), r.end(), [](std::uint8_t b) { return b == 0; });
    };
    auto synth = [&](int c, auto row_bits) {
        if (!missing(c)) return;
        for (std::size_t y = 0; y < h; ++y) cp.rows[static_cast<std::size_t>(c)][y] = row_bits(y);
        cp.synthesized.push_back(c);
    };
    synth(0xDC, [&](std::size_t y) -> std::uint8_t { return y >= h / 2 ? 0xFF : 0x00; });  // lower half
    synth(0xDD, [&](std::size_t) -> std::uint8_t { return 0xF0; });                       // left half
    synth(0xDE, [&](std::size_t) -> std::uint8_t { return 0x0F; });                       // right half
    synth(0xDF, [&](std::size_t y) -> std::uint8_t { return y < h / 2 ? 0xFF : 0x00; });   // upper half
    if (!missing(0xB0))  // dark shade: the light shade's complement
        synth(0xB2, [&](std::size_t y) -> std::uint8_t { return static_cast<std::uint8_t>(~cp.rows[0xB0][y]); });
    for (int c = 1; c < 256; ++c)
        if (c != 32 && c != 255 && missing(c)) cp.blank.push_back(c);
    return cp;
}

// ---------------------------------------------------------------- output

std::string code_comment(int c) {
    if (c > 32 && c < 127 && c != '\\') return std::string(" '") + static_cast<char>(c) + "'";
    return "";
}

std::string list_codes(const std::vector<int>& codes) {
    std::string s;
    for (int c : codes) s += (s.empty() ? "" : " ") + std::to_string(c);
    return s.empty() ? "none" : s;
}

void emit_bitmap(std::ostream& o, const char* name, const CodePage& cp, int height) {
    o << "const std::uint8_t " << name << "[256][" << height << "] = {\n";
    for (int c = 0; c < 256; ++c) {
        o << "    {";
        const auto& rows = cp.rows[static_cast<std::size_t>(c)];
        for (std::size_t y = 0; y < rows.size(); ++y) {
            char b[8];
            std::snprintf(b, sizeof b, "0x%02x", rows[y]);
            o << (y ? ", " : "") << b;
        }
        o << "},  // " << c << code_comment(c) << "\n";
    }
    o << "};\n\n";
}

std::string generate(const std::string& jhf, const Triplex& t, const std::string& f8, const CodePage& cp8,
                     const std::string& f16, const CodePage& cp16) {
    std::ostringstream o;
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.4f", t.scale);
    o << "// Generated by tools/mkfonts; do not edit.\n"
      << "// Triplex: " << jhf << ", baseline at Hershey y=" << t.baseline << ", scale " << scale
      << " (Hershey ascent " << t.ascent << ", descent " << t.descent << ").\n"
      << "// Triplex bounds repaired for codes: " << list_codes(t.widened) << ".\n"
      << "// 8x8: " << f8 << "; blank codes: " << list_codes(cp8.blank) << "; synthesized: " << list_codes(cp8.synthesized)
      << ".\n"
      << "// 8x16: " << f16 << "; blank codes: " << list_codes(cp16.blank)
      << "; synthesized: " << list_codes(cp16.synthesized) << ".\n\n"
      << "#include \"shell/platform/fonts.h\"\n\n"
      << "namespace pc::fonts {\n\n";

    std::size_t total = 0;
    for (auto& p : t.points) total += p.size();
    if (total == 0 || total > 0xFFFF) throw std::runtime_error("triplex point count out of range");

    o << "const StrokeGlyph triplex_glyphs[256] = {\n";
    std::size_t first = 0;
    for (int c = 0; c < 256; ++c) {
        const auto& p = t.points[static_cast<std::size_t>(c)];
        o << "    {" << t.advance[static_cast<std::size_t>(c)] << ", " << (p.empty() ? 0 : first) << ", " << p.size()
          << "},  // " << c << code_comment(c) << "\n";
        first += p.size();
    }
    o << "};\n\n";

    o << "const StrokePoint triplex_points[] = {\n";
    for (int c = 0; c < 256; ++c) {
        const auto& p = t.points[static_cast<std::size_t>(c)];
        if (p.empty()) continue;
        o << "    // " << c << code_comment(c) << "\n   ";
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (i && p[i].draw == 0) o << "\n   ";
            o << " {" << p[i].x << ", " << p[i].y << ", " << p[i].draw << "},";
        }
        o << "\n";
    }
    o << "};\n\n";

    emit_bitmap(o, "bitmap8x8", cp8, 8);
    emit_bitmap(o, "text8x16", cp16, 16);
    o << "}  // namespace pc::fonts\n";
    return o.str();
}

void write_atomically(const std::string& path, const std::string& content) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw Failure(tmp, "cannot create");
        out << content;
        out.close();
        if (!out) {
            std::remove(tmp.c_str());
            throw Failure(tmp, "write failed");
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw Failure(path, "cannot replace");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: mkfonts <rowmant.jhf> <8x8.psf.gz> <8x16.psf.gz> <out.cpp>\n";
        return 2;
    }
    try {
        const Triplex t = convert_triplex(argv[1], parse_jhf(argv[1]));
        const CodePage cp8 = map_cp437(parse_psf(argv[2], 8));
        const CodePage cp16 = map_cp437(parse_psf(argv[3], 16));
        write_atomically(argv[4], generate(argv[1], t, argv[2], cp8, argv[3], cp16));
    } catch (const std::exception& e) {
        std::cerr << "mkfonts: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
