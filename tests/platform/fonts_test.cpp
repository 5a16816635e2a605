/*
 * Checks the generated font tables (triplex strokes, 8x8 and 8x16 bitmaps) and then the mkfonts
 * program that writes such tables. The table tests read the arrays straight from the header, with
 * small helpers that measure a glyph's extent or inked rows. The generator tests share a fixture
 * that builds tiny font files in a scratch directory, runs the program through the shell there,
 * and reads back its output and error text. A test spoils or swaps one input and runs again, so
 * the fixture's good files must be in place first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "shell/platform/fonts.h"

namespace fs = std::filesystem;
using namespace pc::fonts;

namespace {

// The starting values lie far outside any glyph, so the first point replaces them all. A glyph
// without points keeps min above max, which is how an empty extent looks.
struct Extent {
    int min_x = 1000, max_x = -1000, min_y = 1000, max_y = -1000;
};

// Walks the glyph's slice of the shared point array, first up to first + count. Moves count as
// well as draws, so the box covers each point of the glyph. The code indexes the table unchecked.
Extent extent(int code) {
    Extent e;
    const StrokeGlyph& g = triplex_glyphs[code];
    for (int i = 0; i < g.count; ++i) {
        const StrokePoint& p = triplex_points[g.first + i];
        e.min_x = std::min<int>(e.min_x, p.x);
        e.max_x = std::max<int>(e.max_x, p.x);
        e.min_y = std::min<int>(e.min_y, p.y);
        e.max_y = std::max<int>(e.max_y, p.y);
    }
    return e;
}

}  // namespace

TEST(Triplex, PrintableGlyphsAreWellFormedAndInsideTheBody) {
    // These gather the highest and lowest point over the whole printable range. They start on the
    // wrong side of any real value so that the first glyph sets them.
    int top = -100, bottom = 100;
    for (int c = '!'; c <= '~'; ++c) {
        SCOPED_TRACE(std::string("code ") + std::to_string(c) + " '" + static_cast<char>(c) + "'");
        const StrokeGlyph& g = triplex_glyphs[c];
        // An assertion rather than an expectation: with no points, the reads through g.first below
        // would look at another glyph's data.
        ASSERT_GT(g.count, 0);
        EXPECT_GT(g.advance, 0);
        // Every stroke starts with a move and draws at least once after it:
        // a lone move would be an invisible (lost) stroke.
        EXPECT_EQ(triplex_points[g.first].draw, 0);
        for (int i = 0; i < g.count; ++i) {
            const StrokePoint& p = triplex_points[g.first + i];
            // The test on i + 1 comes first so that the last point never looks into the next
            // glyph's slice. A move in last place therefore gives false and fails, just as two
            // moves in a row do.
            const bool next_draws = i + 1 < g.count && triplex_points[g.first + i + 1].draw == 1;
            if (p.draw == 0) {
                EXPECT_TRUE(next_draws) << "point " << i;
            }
        }
        Extent e = extent(c);
        EXPECT_GE(e.min_x, 0);
        // A stroke may overhang its advance by one unit, but not start left of the pen.
        EXPECT_LE(e.max_x, g.advance + 1);
        EXPECT_GE(e.min_y, -triplex_below);
        EXPECT_LE(e.max_y, triplex_above);
        top = std::max(top, e.max_y);
        bottom = std::min(bottom, e.min_y);
    }
    // Brackets and descenders reach well beyond the capitals and the baseline.
    EXPECT_GE(top, extent('H').max_y + 3);
    // y grows upwards from the baseline at 0, so a descender shows as a negative minimum; at least
    // one glyph must reach 5 units below.
    EXPECT_LE(bottom, -5);
}

TEST(Triplex, LettersSitOnTheBaseline) {
    for (int c : {'A', 'H', 'M', 'x', 'o', '0'}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        // The lowest point must be exactly 0: flat, pointed and round letters and the digit all
        // share one baseline, with no overshoot allowed for the round ones.
        EXPECT_EQ(extent(c).min_y, 0);
    }
    const int cap = extent('H').max_y;
    // Capitals stand 16 units: at size 2 they start 5 pixels below the
    // row's top, clear of the text bars of this row and the one above.
    EXPECT_EQ(cap, 16);
    // The apex of 'A' may fall one unit short of the flat capitals.
    EXPECT_GE(extent('A').max_y, cap - 1);
    EXPECT_LT(extent('x').max_y, cap - 4);  // x-height well under the caps
    for (int c : {'g', 'p', 'y'}) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        EXPECT_LE(extent(c).min_y, -5);
    }
}

TEST(Triplex, IsProportionalAndSpaceOnlyAdvances) {
    // The margin of 5 units rules out a fixed-width table, and also one whose widths differ by
    // mere rounding.
    EXPECT_GT(triplex_glyphs['M'].advance, triplex_glyphs['i'].advance + 5);
    EXPECT_GT(triplex_glyphs['m'].advance, triplex_glyphs['l'].advance);
    // 'J' comes with empty bounds in the Hershey file.
    EXPECT_GE(triplex_glyphs['J'].advance, extent('J').max_x);
    EXPECT_GT(triplex_glyphs[' '].advance, 4);
    EXPECT_LT(triplex_glyphs[' '].advance, triplex_glyphs['M'].advance);
    // A space is a pen movement with nothing to draw, so code that renders text has to accept a
    // glyph with an advance and a zero count.
    EXPECT_EQ(triplex_glyphs[' '].count, 0);
}

// The table can be indexed by any byte value. The codes tried lie on both sides of the printable
// range, including its neighbours 31 and 127, and must neither draw nor move the pen.
TEST(Triplex, CodesWithoutAGlyphAreEmpty) {
    for (int c : {0, 1, 31, 127, 128, 200, 255}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(triplex_glyphs[c].advance, 0);
        EXPECT_EQ(triplex_glyphs[c].count, 0);
    }
}

namespace {

// The row count H is deduced from the array reference, so one helper serves both the 8 and the 16
// row cells.
template <std::size_t H>
bool blank(const std::uint8_t (&g)[H]) {
    return std::all_of(std::begin(g), std::end(g), [](std::uint8_t b) { return b == 0; });
}
// Counts rows with any ink from the given row to the bottom. Comparing the count from row k with
// the count from row 0 shows whether the rows above k are blank: equal counts mean they hold
// nothing.
template <std::size_t H>
int ink_rows_from(const std::uint8_t (&g)[H], std::size_t from) {
    return static_cast<int>(std::count_if(std::begin(g) + from, std::end(g), [](std::uint8_t b) { return b != 0; }));
}

}  // namespace

TEST(Bitmaps, AsciiGlyphsAreDistinctAndUpright) {
    EXPECT_FALSE(blank(bitmap8x8['A']));
    EXPECT_FALSE(blank(text8x16['A']));
    // Guards against a table that repeats one picture for each code, which the blank checks alone
    // would accept.
    EXPECT_FALSE(std::equal(std::begin(bitmap8x8['A']), std::end(bitmap8x8['A']), bitmap8x8['B']));
    EXPECT_FALSE(std::equal(std::begin(text8x16['A']), std::end(text8x16['A']), text8x16['B']));
    EXPECT_TRUE(blank(bitmap8x8[' ']));
    EXPECT_TRUE(blank(text8x16[' ']));
    EXPECT_TRUE(blank(bitmap8x8[0]));
    EXPECT_TRUE(blank(text8x16[0]));
    // Rows top first: '_' inks only the bottom quarter, '^' only the top half.
    EXPECT_EQ(ink_rows_from(bitmap8x8['_'], 6), ink_rows_from(bitmap8x8['_'], 0));
    EXPECT_EQ(ink_rows_from(text8x16['_'], 12), ink_rows_from(text8x16['_'], 0));
    EXPECT_EQ(ink_rows_from(bitmap8x8['^'], 4), 0);
    EXPECT_EQ(ink_rows_from(text8x16['^'], 8), 0);
    // Bit 7 is the left edge: 'L' has its stem on the left.
    auto left_heavy = [](const std::uint8_t* rows, int n) {
        int left = 0, right = 0;
        for (int y = 0; y < n; ++y) {
            left += std::popcount(static_cast<unsigned>(rows[y] & 0xF0));
            right += std::popcount(static_cast<unsigned>(rows[y] & 0x0F));
        }
        return left > right;
    };
    EXPECT_TRUE(left_heavy(bitmap8x8['L'], 8));
    EXPECT_TRUE(left_heavy(text8x16['L'], 16));
}

TEST(Bitmaps, HighCodesFollowCodePage437) {
    // The Latin-1 glyphs of these positions would look nothing like this.
    auto check = [](const std::uint8_t* rows, int n) {
        SCOPED_TRACE(n);
        const std::uint8_t* full = rows + 0xDB * n;   // full block
        const std::uint8_t* horiz = rows + 0xC4 * n;  // single horizontal line
        const std::uint8_t* vert = rows + 0xB3 * n;   // single vertical line
        EXPECT_TRUE(std::all_of(full, full + n, [](std::uint8_t b) { return b == 0xFF; }));
        // One row inked from edge to edge joins up with the neighbouring cells, while the blank
        // row asked for next tells the line from a solid block.
        EXPECT_TRUE(std::any_of(horiz, horiz + n, [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(std::any_of(horiz, horiz + n, [](std::uint8_t b) { return b == 0; }));
        // The same partial pattern in each row makes a stem that runs unbroken from the cell above
        // to the cell below.
        EXPECT_TRUE(std::all_of(vert, vert + n, [&](std::uint8_t b) { return b == vert[0] && b != 0 && b != 0xFF; }));
        const std::uint8_t* e = rows + 'e' * n;
        const std::uint8_t* e_acute = rows + 0x82 * n;
        // The accented letter must be neither a copy of the plain 'e' nor an empty cell, so a
        // fallback to either one is caught.
        EXPECT_FALSE(std::equal(e, e + n, e_acute));
        EXPECT_TRUE(std::any_of(e_acute, e_acute + n, [](std::uint8_t b) { return b != 0; }));
        // Half blocks, whether in the font or not.
        const std::uint8_t* upper = rows + 0xDF * n;
        EXPECT_TRUE(std::all_of(upper, upper + n / 2, [](std::uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(std::all_of(upper + n / 2, upper + n, [](std::uint8_t b) { return b == 0; }));
        const std::uint8_t* left = rows + 0xDD * n;
        EXPECT_TRUE(std::all_of(left, left + n, [](std::uint8_t b) { return b == 0xF0; }));
    };
    check(&bitmap8x8[0][0], 8);
    check(&text8x16[0][0], 16);
}

// The generator itself, on small inputs made here: the installed fonts
// exercise neither wrapped records, PSF2, nor broken files.
class Mkfonts : public ::testing::Test {
protected:
    fs::path dir;

    // The generator is looked for beside the main executable, whose path comes in as a macro from
    // the build.
    static std::string tool() { return (fs::path(BUDKEEP_EXE).parent_path() / "mkfonts").string(); }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(tool())) << tool();
        // Process id and test name keep parallel runs apart. The directory is emptied before use
        // because a process id can come round again after a run that never reached its clean-up.
        dir = fs::temp_directory_path() /
              ("mkfonts_test_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        write("f.jhf", jhf(false));
        write("f8.psf", psf1(8));
        write("f16.psf", psf1(16));
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the tool sees the full file. Binary mode keeps the font bytes as they are.
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        // A file that cannot be opened reads as an empty string, not as an error.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Relative names, so that two runs' outputs compare byte for byte.
    int run(const std::string& jhf_name = "f.jhf", const std::string& f8 = "f8.psf", const std::string& f16 = "f16.psf") {
        std::string cmd = "cd '" + dir.string() + "' && '" + tool() + "' " + jhf_name + " " + f8 + " " + f16 +
                          " out.cpp 2>err.txt";
        int rc = std::system(cmd.c_str());
        // Gives the exit status of the tool, or of the failed cd before it; -1 stands for a shell
        // that did not exit normally.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Codes 32..126; 'A' has a long record (wrapped if asked), 'g' a descender.
    static std::string jhf(bool wrap) {
        std::string out;
        for (int c = 32; c <= 126; ++c) {
            std::string pairs = "JZ";
            if (c == 'A') {
                // Forty pairs make this the one record longer than a line: with "JZ" and the last
                // three it has 44 pairs, 88 characters after the 8 of the prefix. The second
                // letter stays within 'F' to '[', so the glyph does not go below the baseline.
                for (int i = 0; i < 40; ++i) pairs += std::string{char('N' + i % 8), char('F' + i % 22)};
                pairs += " RRFR[";
            } else if (c == 'g') {
                // The stroke ends at 'b', seven steps past the '[' at which the other glyphs stop.
                // It is the only thing in this font below the baseline.
                pairs += "NMNb";
            } else if (c != 32) {
                pairs += "NFN[";
            }
            std::string count = std::to_string(pairs.size() / 2);
            // The fields have fixed columns: five for the number, three for the count,
            // right-aligned. The count includes the leading pair of side bearings, so a plain
            // glyph "JZNFN[" is written as 3.
            std::string rec = " " + std::to_string(1000 + c) + std::string(3 - count.size(), ' ') + count + pairs;
            if (wrap)
                for (std::size_t at = 72; at < rec.size(); at += 73) rec.insert(at, "\n");
            out += rec + "\n";
        }
        return out;
    }
    // Glyph g is filled with byte g; the table maps glyph g to U+00g.
    static std::string psf1(int h) {
        // Two magic bytes, a mode byte whose value 2 announces the Unicode table, and the cell
        // height. The list form keeps zero bytes, which a plain string literal would end at.
        std::string s{'\x36', '\x04', '\x02', static_cast<char>(h)};
        for (int g = 0; g < 256; ++g) s.append(static_cast<std::size_t>(h), static_cast<char>(g));
        // An entry is a little-endian 16 bit code followed by the terminator 0xFFFF.
        for (int g = 0; g < 256; ++g) s += std::string{static_cast<char>(g), '\0', '\xff', '\xff'};
        return s;
    }
    static std::string psf2(int h) {
        auto le = [](std::uint32_t v) {
            return std::string{char(v & 0xff), char(v >> 8 & 0xff), char(v >> 16 & 0xff), char(v >> 24)};
        };
        // Eight 32 bit fields make up the 32 bytes the header gives as its own size: magic,
        // version, header size, flag 1 for the table, glyph count, bytes per glyph, height, width.
        // At 8 pixels wide a row is one byte, so bytes per glyph equals the height.
        std::string s = std::string{'\x72', '\xb5', '\x4a', '\x86'} + le(0) + le(32) + le(1) + le(256) +
                        le(static_cast<std::uint32_t>(h)) + le(static_cast<std::uint32_t>(h)) + le(8);
        for (int g = 0; g < 256; ++g) s.append(static_cast<std::size_t>(h), static_cast<char>(g));
        for (int g = 0; g < 256; ++g) {
            if (g < 0x80) {
                s += static_cast<char>(g);
            } else {
                // Here the table is UTF-8, so codes from 0x80 take two bytes: 0xE9 becomes 0xC3
                // 0xA9. The byte 0xFF cannot occur in UTF-8 and ends the entry.
                s += static_cast<char>(0xC0 | g >> 6);
                s += static_cast<char>(0x80 | (g & 0x3F));
            }
            s += '\xff';
        }
        return s;
    }
};

TEST_F(Mkfonts, WrappedRecordsAndPsf2ReadLikeTheirPlainForms) {
    ASSERT_EQ(run(), 0) << read("err.txt");
    const std::string plain = read("out.cpp");
    EXPECT_NE(plain.find("triplex_points[]"), std::string::npos);

    write("f.jhf", jhf(true));
    ASSERT_EQ(run(), 0) << read("err.txt");
    EXPECT_EQ(read("out.cpp"), plain);

    // The unwrapped strokes go back first, so the PSF format is the only difference from the first
    // run.
    write("f.jhf", jhf(false));
    write("f8.psf", psf2(8));
    write("f16.psf", psf2(16));
    ASSERT_EQ(run(), 0) << read("err.txt");
    EXPECT_EQ(read("out.cpp"), plain);
}

TEST_F(Mkfonts, BadInputFailsNamingTheFileAndLeavesTheOutputAlone) {
    struct Case {
        const char* what;
        const char* file;   // the input that goes bad; the others stay good
        std::string bytes;  // none: the file does not exist
    };
    const std::string good_jhf = jhf(false);
    const std::string good8 = psf1(8);
    std::string no_table = good8;
    // Clears the mode byte only; the table's bytes still follow the glyphs, so it is the header
    // that must be believed.
    no_table[2] = 0;
    std::string no_descender = good_jhf;
    no_descender.replace(no_descender.find("NMNb"), 4, "NMN[");
    // A stored deflate block promising 4096 bytes and holding four.
    const std::string cut_gzip = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x01\x00\x10\xff\xef", 15) +
                                 good8.substr(0, 4);
    const Case cases[] = {
        {"missing file", "nothere.jhf", ""},
        {"truncated record", "bad.jhf", good_jhf.substr(0, good_jhf.size() - 3)},
        {"bad vertex count", "bad.jhf", " 1032 x2JZ\n" + good_jhf.substr(good_jhf.find('\n') + 1)},
        {"too few glyphs", "bad.jhf", good_jhf.substr(0, good_jhf.find(" 1065"))},
        {"nothing below the baseline", "bad.jhf", no_descender},
        {"not a font", "bad.psf", "hello, world"},
        {"wrong cell height", "bad.psf", psf1(16)},
        {"truncated glyphs", "bad.psf", good8.substr(0, 1000)},
        {"no unicode table", "bad.psf", no_table},
        {"truncated unicode table", "bad.psf", good8.substr(0, good8.size() - 2)},
        {"truncated gzip", "bad.psf.gz", cut_gzip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = c.file;
        // Several cases share a name, so the former case's file must go before this one is written
        // or left out.
        fs::remove(dir / file);
        if (!c.bytes.empty()) write(file, c.bytes);
        write("out.cpp", "previous");
        const bool is_jhf = file.ends_with(".jhf");
        // The bad file takes the place its extension calls for: strokes first, otherwise the 8 row
        // font. The remaining arguments keep their good files.
        EXPECT_NE(run(is_jhf ? file : "f.jhf", is_jhf ? "f8.psf" : file), 0);
        // A message of its own, not a crash report.
        EXPECT_EQ(read("err.txt").rfind("mkfonts: " + file + ":", 0), 0u) << read("err.txt");
        EXPECT_EQ(read("out.cpp"), "previous");
        EXPECT_FALSE(fs::exists(dir / "out.cpp.tmp"));
    }
}
